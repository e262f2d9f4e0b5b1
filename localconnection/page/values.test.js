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
