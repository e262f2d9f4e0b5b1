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

// A chain of objects levels deep, {c: {c: ... "leaf"}}, plain and as the init script packs it.
function chain(levels) {
    return levels ? { c: chain(levels - 1) } : "leaf";
}
function packedChain(levels) {
    return levels ? [kind.object, ["c", packedChain(levels - 1)]] : "leaf";
}
// How deep a chain arrives whole: the depth of its leaf, or -1 where it was cut (null).
function depthOf(value, step) {
    let depth = 0;
    while (value !== null && typeof value === "object") {
        value = step(value);
        ++depth;
    }
    return value === null ? -1 : depth;
}
const intoAvm1 = (v) => v[1][1]; // [kind, ["c", value]] as marked
const intoAvm2 = (v) => v.c;

// [name, from ActionScript 3, to ActionScript 3, the arguments sent, what the receiver gets].
// From ActionScript 1/2 the arguments are as its init script packed them.
const rows = [
    ["1/2 to 1/2: strings, blanks among them", false, false, ["", " ", "x"], [M, M + " ", M + "x"]],
    ["1/2 to 1/2: plain values", false, false, [1.5, true, null, undefined], [1.5, true, null, undefined]],
    ["1/2 to 1/2: a date", false, false, [[kind.date, 86400000]], [[M + kind.date, 86400000]]],
    ["1/2 to 1/2: XML", false, false, [[kind.xml, "<a b='1'/>"]], [[M + kind.xml, M + "<a b='1'/>"]]],
    ["1/2 to 1/2: a graph keeps its back-links, its members in the order they were packed", false, false,
        [[kind.object, ["self", [kind.reference, 0], "list", [kind.array, ["0", [kind.reference, 0]]]]]],
        [[M + kind.object, [M + "self", [M + kind.reference, 0],
                            M + "list", [M + kind.array, [M + "0", [M + kind.reference, 0]]]]]]],
    ["1/2 to 1/2: a clip is undefined", false, false, [undefined], [undefined]],
    ["1/2 to 1/2: a function is an object of its members", false, false,
        [[kind.object, ["x", 1]]], [[M + kind.object, [M + "x", 1]]]],
    ["1/2 to 3: strings as they are", false, true, ["", " ", "x"], ["", " ", "x"]],
    ["1/2 to 3: a date", false, true, [[kind.date, 0]], [new Date(0)]],
    ["1/2 to 3: XML as its text", false, true, [[kind.xml, "<a/>"]], ["<a/>"]],
    ["1/2 to 3: arrays and objects", false, true,
        [[kind.array, ["0", "p", "1", [kind.object, ["q", 2]]]]], [["p", { q: 2 }]]],
    ["1/2 to 3: a back-link is null", false, true,
        [[kind.object, ["self", [kind.reference, 0], "n", 1]]], [{ self: null, n: 1 }]],
    ["1/2 to 3: an object held twice comes twice, whichever member was packed first", false, true,
        [[kind.object, ["zz", [kind.array, ["0", "x"]], "aa", [kind.reference, 1]]],
         [kind.object, ["aa", [kind.array, ["0", "y"]], "zz", [kind.reference, 3]]]],
        [{ zz: ["x"], aa: ["x"] }, { aa: ["y"], zz: ["y"] }]],
    ["1/2 to 3: a clip is undefined", false, true, [undefined], [undefined]],
    ["1/2 to 3: a function is an object of its members", false, true, [[kind.object, ["x", 1]]], [{ x: 1 }]],
    ["1/2 to 3: what is no packed value is null", false, true,
        [["z", 1], [kind.date, "x"], [kind.object, null], [kind.object, { x: 1 }], [1, 2, 3]],
        [null, null, null, null, null]],
    ["3 to 1/2: strings, blanks among them", true, false, ["", " "], [M, M + " "]],
    ["3 to 1/2: arrays and objects", true, false, [[1, "a"], { k: "v" }],
        [[M + kind.array, [M + "0", 1, M + "1", M + "a"]], [M + kind.object, [M + "k", M + "v"]]]],
    ["3 to 1/2: plain values", true, false, [0, false, null], [0, false, null]],
    ["3 to 3: strings, arrays and objects", true, true, ["", " ", { k: ["v", 1] }], ["", " ", { k: ["v", 1] }]],
];

test("values arrive as they were sent", () => {
    for (const [name, fromAvm2, toAvm2, sent, received] of rows)
        assert.deepEqual(values.intoMovie(sent, fromAvm2, toAvm2), received, name);
});

test("values as deep as the copy depth arrive whole, deeper ones are cut", () => {
    const depth = lc.copyDepth;
    for (const [name, fromAvm2, toAvm2, sent, step] of [
        ["1/2 to 1/2", false, false, packedChain, intoAvm1],
        ["1/2 to 3", false, true, packedChain, intoAvm2],
        ["3 to 1/2", true, false, chain, intoAvm1],
        ["3 to 3", true, true, chain, intoAvm2],
    ]) {
        const whole = values.intoMovie([sent(depth)], fromAvm2, toAvm2)[0];
        assert.equal(depthOf(whole, step), depth, name + ": within the depth");
        // From ActionScript 1/2 only a movie that went past its init script sends deeper.
        const deeper = values.intoMovie([sent(3 * depth)], fromAvm2, toAvm2)[0];
        assert.equal(depthOf(deeper, step), -1, name + ": past the depth");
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
    const amfLongest = bound - 3 - 1 - 3;
    for (const [name, args, fits] of [
        ["a string that takes all of it", ["s".repeat(amfLongest)], true],
        ["one more byte", ["s".repeat(amfLongest + 1)], false],
        ["two bytes a character past 127", ["\u00e9".repeat(amfLongest / 2 - 1), "a"], true],
        ["one more of them", ["\u00e9".repeat(amfLongest / 2 + 1)], false],
        ["a string sent again is a reference", new Array(8000).fill("repeated text"), true],
        ["small whole numbers are small", new Array(13000).fill(5), true],
        ["other numbers take nine bytes", new Array(5000).fill(0.5), false],
        ["nothing", [], true],
    ])
        assert.equal(values.fits(args, true), fits, "3: " + name);
    // Objects: anonymous, their traits written once, each member's name once.
    assert.equal(values.amfSize([{ a: 1 }, { a: 2 }]), 3 + (1 + 2 + 2 + 2 + 1) + (1 + 1 + 1 + 2 + 1));
});
