"use strict";
// How a message's values reach the receiving movie, in each direction between the languages,
// and how much a message may carry.
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("../../tests/page/pagescript.js");

const window = loadPage(["localconnection/page/values.js"]);
const values = window.stageLocalConnectionValues;
const lc = window.stageFacts.localConnection;
const { kind, cost } = lc;
const M = lc.stringMark;

// A chain of objects levels deep, as a shim packs {c: {c: ... "leaf"}}.
function packedChain(levels) {
    return levels ? [kind.object, ["c", packedChain(levels - 1)]] : "leaf";
}
// How deep a chain arrives whole: the depth of its leaf, or -1 where it was cut (null).
function depthOf(value) {
    let depth = 0;
    while (value !== null && typeof value === "object") {
        value = value[1][1];
        ++depth;
    }
    return value === null ? -1 : depth;
}

// [name, to ActionScript 3, the arguments as the sender's shim packed them, what the receiver's
// shim gets].
const rows = [
    ["to 1/2: strings, blanks among them", false, ["", " ", "x"], [M, M + " ", M + "x"]],
    ["to 1/2: plain values", false, [1.5, true, null, undefined], [1.5, true, null, undefined]],
    ["to 1/2: a date", false, [[kind.date, 86400000]], [[M + kind.date, 86400000]]],
    ["to 1/2: XML", false, [[kind.xml, "<a b='1'/>"]], [[M + kind.xml, M + "<a b='1'/>"]]],
    ["to 1/2: a graph keeps its back-links, its members in the order they were packed", false,
        [[kind.object, ["self", [kind.reference, 0], "list", [kind.array, ["0", [kind.reference, 0]]]]]],
        [[M + kind.object, [M + "self", [M + kind.reference, 0],
                            M + "list", [M + kind.array, [M + "0", [M + kind.reference, 0]]]]]]],
    ["to 1/2: what no shim packs is null", false, [{ x: 1 }], [null]],
    ["to 3: strings as they are", true, ["", " ", "x"], ["", " ", "x"]],
    ["to 3: packed values as they are", true,
        [[kind.date, 0], [kind.bytes, [1, 255]], [kind.e4x, "<a/>"],
         [kind.object, ["zz", [kind.array, ["0", "x"]], "aa", [kind.reference, 1]]]],
        [[kind.date, 0], [kind.bytes, [1, 255]], [kind.e4x, "<a/>"],
         [kind.object, ["zz", [kind.array, ["0", "x"]], "aa", [kind.reference, 1]]]]],
    ["to 3: what no shim packs is null", true, [{ x: 1 }], [null]],
];

test("values arrive as they were sent", () => {
    for (const [name, toAvm2, sent, received] of rows)
        assert.deepEqual(values.intoMovie(sent, toAvm2), received, name);
});

test("values as deep as the copy depth arrive whole, deeper ones are cut", () => {
    const depth = lc.copyDepth;
    for (const [name, toAvm2] of [["to 1/2", false], ["to 3", true]]) {
        const whole = values.intoMovie([packedChain(depth)], toAvm2)[0];
        assert.equal(depthOf(whole), depth, name + ": within the depth");
        // Only a movie that went past its shim sends deeper.
        const deeper = values.intoMovie([packedChain(3 * depth)], toAvm2)[0];
        assert.equal(depthOf(deeper), -1, name + ": past the depth");
    }
});

test("a message fits within the desktop player's bound, counted as its sender's shim counts", () => {
    const bound = lc.maxArgumentsKB * 1024;
    // From ActionScript 1/2, as its init script counts what it packs: a string its length and
    // cost.string, any other value cost.value, a member its name's length and cost.member.
    const longest = bound - cost.string;
    const longestName = bound - cost.value - cost.member - cost.value;
    const xml = bound - cost.value - cost.string;
    for (const [name, args, fits] of [
        ["a string that takes all of it", ["s".repeat(longest)], true],
        ["one more character", ["s".repeat(longest + 1)], false],
        ["an object whose member's name takes the rest", [[kind.object, ["k".repeat(longestName), 1]]], true],
        ["one more character of the name", [[kind.object, ["k".repeat(longestName + 1), 1]]], false],
        ["XML whose text takes the rest", [[kind.xml, "x".repeat(xml)]], true],
        ["XML one longer", [[kind.xml, "x".repeat(xml + 1)]], false],
        ["clips take nothing", new Array(100000).fill(undefined), true],
        ["nothing", [], true],
        ["no list at all", "x", false],
    ])
        assert.equal(values.fits(args, false), fits, "1/2: " + name);

    // From ActionScript 3, its arguments' AMF 3 encoding as the stand-in measures it: the list's
    // marker, length (1) and end (1); a string's marker, length (3 bytes from 8,192 on) and bytes.
    // The stand-in packs what is not a string, a number, a boolean or null.
    const amfLongest = bound - 3 - 1 - 3;
    const bytes = (count) => [kind.bytes, new Array(count).fill(200)];
    for (const [name, args, fits] of [
        ["a string that takes all of it", ["s".repeat(amfLongest)], true],
        ["one more byte", ["s".repeat(amfLongest + 1)], false],
        ["two bytes a character past 127", ["\u00e9".repeat(amfLongest / 2 - 1), "a"], true],
        ["one more of them", ["\u00e9".repeat(amfLongest / 2 + 1)], false],
        ["a string sent again is a reference", new Array(8000).fill("repeated text"), true],
        ["small whole numbers are small", new Array(13000).fill(5), true],
        ["other numbers take nine bytes", new Array(5000).fill(0.5), false],
        ["a byte array a byte each", [bytes(amfLongest)], true],
        ["one byte more", [bytes(amfLongest + 1)], false],
        ["nothing", [], true],
        ["no list at all", "x", false],
    ])
        assert.equal(values.fits(args, true), fits, "3: " + name);
    // Objects: anonymous, their traits written once, each member's name once.
    assert.equal(values.amfSize([{ a: 1 }, { a: 2 }]), 3 + (1 + 2 + 2 + 2 + 1) + (1 + 1 + 1 + 2 + 1));
    // A packed object as the object it was: the list (3), the object's marker and traits (3),
    // its member's name (3 and its length), its value (2) and its end (1).
    const longestMember = bound - 12;
    assert.equal(values.fits([[kind.object, ["k".repeat(longestMember), 1]]], true), true);
    assert.equal(values.fits([[kind.object, ["k".repeat(longestMember + 1), 1]]], true), false);
});

// A send object as the runtime flushes it (base 64 of its AMF 0 shared object, whose member "m"
// is the list of arguments), written from values made with the helpers below.
const amf = {
    u16: (n) => [n >> 8, n & 255],
    u32: (n) => [n >>> 24, (n >> 16) & 255, (n >> 8) & 255, n & 255],
    text: (s) => [...amf.u16(Buffer.byteLength(s)), ...Buffer.from(s)],
    number: (n) => { const b = Buffer.alloc(9); b[0] = 0x00; b.writeDoubleBE(n, 1); return [...b]; },
    string: (s) => [0x02, ...amf.text(s)],
    members: (list) => [...list.flatMap(([name, value]) => [...amf.text(name), ...value]), 0, 0, 9],
    object: (list) => [0x03, ...amf.members(list)],
    array: (list) => [0x08, ...amf.u32(list.length), ...amf.members(list)],
    reference: (n) => [0x07, ...amf.u16(n)],
    date: (ms) => { const b = Buffer.alloc(11); b[0] = 0x0b; b.writeDoubleBE(ms, 1); return [...b]; },
    xml: (s) => [0x0f, ...amf.u32(Buffer.byteLength(s)), ...Buffer.from(s)],
    sendObject(args) {
        const list = amf.array(args.map((value, i) => [String(i), value]));
        const body = [...amf.text("m"), ...list, 0];
        const name = amf.text(lc.sendObject + "e1");
        const rest = [...Buffer.from("TCSO"), 0, 4, 0, 0, 0, 0, ...name, 0, 0, 0, 0, ...body];
        return Buffer.from([0x00, 0xbf, ...amf.u32(rest.length), ...rest]).toString("base64");
    },
};

test("a send object's arguments arrive packed, its references naming what they named, with their size", () => {
    const o = kind.object;
    for (const [name, args, packed] of [
        ["plain values", [amf.number(1.5), amf.string("é"), [0x01, 1], [0x05], [0x06]],
            [1.5, "é", true, null, undefined]],
        ["a date and XML", [amf.date(86400000), amf.xml("<a/>")], [[kind.date, 86400000], [kind.xml, "<a/>"]]],
        // The list is value 0 and every value but a reference takes a number: here the date 1,
        // the first object 2 and its number 3, the second object 4, its array 5 and the array's
        // string 6.
        ["back-links and a shared array",
            [amf.date(0), amf.object([["n", amf.number(1)], ["self", amf.reference(2)]]),
             amf.object([["zz", amf.array([["0", amf.string("x")]])], ["aa", amf.reference(5)],
                         ["up", amf.reference(2)]])],
            [[kind.date, 0], [o, ["n", 1, "self", [kind.reference, 0]]],
             [o, ["zz", [kind.array, ["0", "x"]], "aa", [kind.reference, 2], "up", [kind.reference, 0]]]]],
        ["a reference to nothing written is null", [amf.reference(40)], [null]],
    ]) {
        const text = amf.sendObject(args);
        const message = values.fromSendObject(text);
        assert.deepEqual(message.args, packed, name);
        assert.equal(message.size, args.flat().length, name + ": its size");
        assert.equal(values.sendObjectSize(text), message.size, name + ": its size from its header");
    }
    // Deeper than the copy depth, objects arrive as null, and references to them too.
    let chain = amf.string("leaf");
    for (let i = 0; i < lc.copyDepth + 3; ++i)
        chain = amf.object([["c", chain]]);
    const deep = values.fromSendObject(amf.sendObject([chain, amf.reference(lc.copyDepth + 2)]));
    assert.equal(depthOf(deep.args[0]), -1);
    assert.equal(deep.args[1], null);
    for (const [name, text] of [["not base 64", "%%"], ["cut short", amf.sendObject([amf.object([])]).slice(0, 60)],
        ["no list", Buffer.from([0, 0xbf, 0, 0, 0, 0]).toString("base64")]]) {
        assert.equal(values.fromSendObject(text), null, name);
        assert.equal(values.sendObjectSize(text), Infinity, name);
    }
    // A list of many arguments: each member's name counted off; one that claims more members
    // than it has, its size unknown.
    const many = new Array(1500).fill(amf.number(1));
    assert.equal(values.sendObjectSize(amf.sendObject(many)), 1500 * 9);
    const claimed = Buffer.from(amf.sendObject([amf.string("x".repeat(1000))]), "base64");
    claimed.writeUInt32BE(200, 22 + claimed.readUInt16BE(16) + 4);
    assert.equal(values.sendObjectSize(claimed.toString("base64")), Infinity);
});
