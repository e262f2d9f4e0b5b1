"use strict";
// The page's storage: what the runtime writes goes to the program before the write returns,
// within the program's bound, and a write the program refuses changes nothing.
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("../../tests/page/pagescript.js");

// The program's side: what the page asked, and whether it stores.
const program = { asked: [], stores: true };
const window = loadPage(["sharedobjects/page/storage.js"], {
    stageAsk: (kind, data) => {
        program.asked.push([kind, data]);
        if (kind === facts.askStore)
            return program.stores ? facts.stored : "refused";
        return "forgotten";
    },
});
const facts = window.stageFacts.storage;
const storage = window.localStorage;

function fresh(entries = {}) {
    window.stageStorage.restore(entries);
    program.asked = [];
    program.stores = true;
}

test("what was stored before is there, and each write reaches the program", () => {
    fresh({ "/a.swf/progress": "1" });
    assert.equal(storage.getItem("/a.swf/progress"), "1");
    assert.equal(storage["/a.swf/progress"], "1");
    storage["/a.swf/progress"] = 2;
    storage.setItem("/b.swf/other", "x");
    assert.deepEqual(program.asked, [
        [facts.askStore, JSON.stringify(["/a.swf/progress", "2"])],
        [facts.askStore, JSON.stringify(["/b.swf/other", "x"])],
    ]);
    assert.deepEqual(Object.keys(storage).sort(), ["/a.swf/progress", "/b.swf/other"]);
    assert.equal(storage.length, 2);
});

test("writes fit within the bound, counted in characters of keys and values", () => {
    fresh();
    const key = "k";
    storage.setItem(key, "v".repeat(facts.limit - key.length));
    assert.throws(() => storage.setItem("x", ""), { name: "QuotaExceededError" });
    // A value replaced counts once: a shorter one fits again, a longer one does not.
    storage.setItem(key, "short");
    assert.throws(() => storage.setItem(key, "v".repeat(facts.limit)), { name: "QuotaExceededError" });
    assert.equal(storage.getItem(key), "short");
});

test("a write the program refuses keeps the old value", () => {
    fresh({ key: "old" });
    program.stores = false;
    assert.throws(() => storage.setItem("key", "new"), { name: "QuotaExceededError" });
    assert.throws(() => { storage.other = "new"; }, { name: "QuotaExceededError" });
    assert.equal(storage.getItem("key"), "old");
    assert.equal(storage.getItem("other"), null);
    assert.equal(storage.length, 1);
});

test("removal reaches the program and frees its room", () => {
    fresh();
    storage.setItem("big", "v".repeat(facts.limit - 3));
    storage.removeItem("big");
    delete storage.never;
    assert.deepEqual(program.asked.at(-1), [facts.askForget, "big"]);
    assert.equal(program.asked.filter(([kind]) => kind === facts.askForget).length, 1);
    assert.equal(storage.getItem("big"), null);
    storage.setItem("again", "v".repeat(facts.limit - 5));
    storage.clear();
    assert.equal(storage.length, 0);
});

test("a claimed shared object goes to its taker as it is written, and is never kept", () => {
    const taken = [];
    window.stageStorage.claim("claimed", (rest, value) => {
        taken.push([rest, value]);
        return value !== "too much";
    });
    fresh({ "localhost/a.swf/claimedX": "from an older store" });
    assert.equal(storage.getItem("localhost/a.swf/claimedX"), null);
    storage["localhost/a.swf/claimedK1"] = "one";
    assert.throws(() => { storage["localhost/a.swf/claimedK1"] = "too much"; }, { name: "QuotaExceededError" });
    // Only the name after the last "/" is claimed.
    storage.setItem("localhost/claimed/b.swf/progress", "kept");
    assert.deepEqual(taken, [["K1", "one"], ["K1", "too much"]]);
    assert.equal(storage.getItem("localhost/a.swf/claimedK1"), null);
    assert.deepEqual(Object.keys(storage), ["localhost/claimed/b.swf/progress"]);
    assert.deepEqual(program.asked, [[facts.askStore, JSON.stringify(["localhost/claimed/b.swf/progress", "kept"])]]);
});
