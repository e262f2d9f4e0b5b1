"use strict";
// How a message's values travel between the movies, as pure functions of the values (tested by
// values.test.js). The sender's shim (the init script of ActionScript 1/2, the stand-in of 3)
// packs them: strings, numbers, booleans, null and undefined as they are, every other value a
// pair [kind, content] (kinds: array and object, whose content lists their members [name, value,
// name, value, ...] in the order they were packed; date; XML text; bytes; and a reference to an
// object packed before, by its index in that order). The receiver's shim unpacks them.
window.stageLocalConnectionValues = (() => {
    const lc = window.stageFacts.localConnection;
    const kind = lc.kind;
    const cost = lc.cost;
    const depthPacked = 2 * lc.copyDepth + 2; // a pair for each level, and the arguments' list

    // Into a movie the packed values go as they are, no deeper than a packed value may be;
    // into an ActionScript 1/2 movie every string behind the string mark.
    function marked(value, mark = lc.stringMark, depth = 0) {
        if (typeof value === "string")
            return mark + value;
        if (value === null || typeof value !== "object")
            return value;
        if (depth > depthPacked)
            return null;
        if (Array.isArray(value))
            return value.map((item) => marked(item, mark, depth + 1));
        return null;
    }

    // A message's arguments as the receiving movie takes them.
    function intoMovie(args, toAvm2) {
        return marked(args, toAvm2 ? "" : lc.stringMark);
    }

    // A packed value as plain values of its sizes (for amfSize): arrays and objects, a date as a
    // Date, XML as its text, bytes as a Uint8Array; an object packed before as null.
    function plain(value, depth = 0) {
        if (value === null || typeof value !== "object")
            return value;
        if (!Array.isArray(value) || value.length !== 2 || depth > depthPacked)
            return null;
        const [what, content] = value;
        if (what === kind.date)
            return new Date(Number(content));
        if (what === kind.xml || what === kind.e4x)
            return String(content);
        if (!Array.isArray(content))
            return null;
        if (what === kind.bytes)
            return new Uint8Array(content.length);
        if (what !== kind.array && what !== kind.object)
            return null;
        const made = what === kind.array ? [] : {};
        for (let i = 0; i + 1 < content.length; i += 2)
            made[String(content[i])] = plain(content[i + 1], depth + 1);
        return made;
    }

    // What a message's arguments take, as the desktop player bounded them (maxArgumentsKB): from
    // ActionScript 1/2 as the init script counts what it packs, from ActionScript 3 as the
    // stand-in measures them, their AMF 3 encoding. A message that takes more came from a movie
    // that went past them, and is not delivered.
    const bound = lc.maxArgumentsKB * 1024;
    function fits(args, fromAvm2) {
        if (!Array.isArray(args))
            return false;
        return (fromAvm2 ? amfSize(args.map((value) => plain(value))) : packedCost(args)) <= bound;
    }

    // The init script's count of the values it packed into args, the least it can have been: a
    // clip's undefined took nothing. Stops counting past the bound.
    function packedCost(args) {
        let total = 0;
        const count = (value, depth) => {
            if (total > bound)
                return;
            if (typeof value === "string") {
                total += cost.string + value.length;
                return;
            }
            if (value !== undefined)
                total += cost.value;
            if (!Array.isArray(value) || value.length !== 2 || depth > depthPacked)
                return;
            const [what, content] = value;
            if (what === kind.xml && typeof content === "string")
                total += cost.string + content.length;
            if ((what === kind.array || what === kind.object) && Array.isArray(content)) {
                for (let i = 0; i + 1 < content.length; i += 2) {
                    total += cost.member + String(content[i]).length;
                    count(content[i + 1], depth + 1);
                }
            }
        };
        if (!Array.isArray(args))
            return Infinity;
        for (const value of args)
            count(value, 0);
        return total;
    }

    // The AMF 3 encoding of args, as ActionScript 3 writes an array of these values: each string
    // once (again as a reference), whole numbers within 29 bits as integers, arrays and objects
    // of their members (every object anonymous and dynamic, its traits once). Stops counting past
    // the bound.
    function amfSize(args) {
        const strings = new Map();
        let traitsWritten = false;
        let size = 0;
        const u29 = (n) => (n < 0x80 ? 1 : n < 0x4000 ? 2 : n < 0x200000 ? 3 : 4);
        const utf8 = (text) => {
            let bytes = 0;
            for (let i = 0; i < text.length; ++i) {
                const unit = text.charCodeAt(i);
                if (unit < 0x80)
                    bytes += 1;
                else if (unit < 0x800)
                    bytes += 2;
                else if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < text.length) {
                    bytes += 4;
                    ++i;
                } else
                    bytes += 3;
            }
            return bytes;
        };
        const string = (text) => {
            if (text === "") {
                size += 1;
            } else if (strings.has(text)) {
                size += u29(strings.get(text) << 1);
            } else {
                strings.set(text, strings.size);
                const bytes = utf8(text);
                size += u29(bytes << 1 | 1) + bytes;
            }
        };
        const write = (value) => {
            if (size > bound)
                return;
            size += 1; // the marker
            if (typeof value === "string") {
                string(value);
            } else if (value instanceof Date) {
                size += 9;
            } else if (value instanceof Uint8Array) {
                size += u29(value.length << 1 | 1) + value.length;
            } else if (typeof value === "number") {
                const integer = Number.isInteger(value) && value >= -(2 ** 28) && value < 2 ** 28;
                size += integer ? u29(value < 0 ? value + 2 ** 29 : value) : 8;
            } else if (Array.isArray(value)) {
                size += u29(value.length << 1 | 1) + 1; // its dense part, no named members
                for (const item of value)
                    write(item);
            } else if (value !== null && typeof value === "object") {
                size += traitsWritten ? 1 : 2; // traits: inline, then a reference
                traitsWritten = true;
                for (const [key, item] of Object.entries(value)) {
                    string(key);
                    write(item);
                }
                size += 1; // the empty name that ends them
            }
        };
        write(Array.isArray(args) ? args : []);
        return Array.isArray(args) ? size : Infinity;
    }

    return Object.freeze({ marked, intoMovie, fits, packedCost, amfSize });
})();
