"use strict";
// The page's localStorage, where the runtime keeps every movie's shared objects: an object of
// our own, filled from the shell's store before any movie plays, that hands every change to
// the shell at once (sharedobjects/storagepage.h). The shell has it on disk before the write
// returns, so a movie's flush() says whether it reached the disk. The engine's own storage is
// off the record and would keep nothing. Tested by storage.test.js.
(() => {
    const facts = window.stageFacts.storage;
    // The same bound as the shell's, counted the same way: keys and values, in characters.
    const limit = facts.limit;
    const items = new Map();
    let used = 0;
    // Shared objects that are not kept but handed on as they are written: the name they end in
    // (after the runtime's last "/") starts with a claimed prefix.
    const claims = new Map();
    function claimOf(key) {
        const name = key.slice(key.lastIndexOf("/") + 1);
        for (const [prefix, take] of claims) {
            if (name.startsWith(prefix))
                return (value) => take(name.slice(prefix.length), value);
        }
        return undefined;
    }

    function refused(why) {
        return new DOMException(why, "QuotaExceededError");
    }

    function read(key) {
        key = String(key);
        return items.has(key) ? items.get(key) : null;
    }

    function write(key, value) {
        key = String(key);
        value = String(value);
        const claimed = claimOf(key);
        if (claimed) {
            if (!claimed(value))
                throw refused("The shared object was not taken");
            return;
        }
        const old = items.has(key) ? key.length + items.get(key).length : 0;
        if (used - old + key.length + value.length > limit)
            throw refused("The movies' storage is full");
        if (window.stageAsk(facts.askStore, JSON.stringify([key, value])) !== facts.stored)
            throw refused("The movies' storage could not be written");
        items.set(key, value);
        used += key.length + value.length - old;
    }

    function remove(key) {
        key = String(key);
        if (!items.has(key))
            return;
        used -= key.length + items.get(key).length;
        items.delete(key);
        window.stageAsk(facts.askForget, key);
    }

    const methods = {
        getItem: read,
        setItem: write,
        removeItem: remove,
        key: (index) => [...items.keys()][index] ?? null,
        clear: () => [...items.keys()].forEach(remove),
    };

    // The runtime reads and writes entries as properties (storage[key]); the methods serve
    // whoever calls them by name.
    const storage = new Proxy(Object.create(null), {
        get: (_, name) => (name === "length" ? items.size
                                            : Object.hasOwn(methods, name) ? methods[name] : read(name)),
        set: (_, name, value) => {
            write(name, value);
            return true;
        },
        deleteProperty: (_, name) => {
            remove(name);
            return true;
        },
        has: (_, name) => items.has(String(name)),
        ownKeys: () => [...items.keys()],
        getOwnPropertyDescriptor: (_, name) => (items.has(String(name))
            ? { value: items.get(String(name)), writable: true, enumerable: true, configurable: true }
            : undefined),
    });
    Object.defineProperty(window, "localStorage", { value: storage, configurable: false });

    window.stageStorage = Object.freeze({
        // Every shared object whose name starts with prefix goes to take(the rest of its name,
        // what the runtime wrote) as it is written, and is never kept; take says whether it
        // took it (the movie's flush() says so too).
        claim(prefix, take) {
            claims.set(String(prefix), take);
        },
        // The stage fills it once, before any movie plays.
        restore(entries) {
            items.clear();
            used = 0;
            for (const [key, value] of Object.entries(entries)) {
                if (claimOf(key))
                    continue;
                items.set(key, String(value));
                used += key.length + String(value).length;
            }
        },
    });
})();
