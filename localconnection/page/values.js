"use strict";
// How a message's values travel between the movies, as pure functions of the values (tested by
// values.test.js). The stand-in of an ActionScript 3 sender packs them, and the page packs what
// the runtime encoded for an ActionScript 1/2 sender (fromSendObject) the same way: strings,
// numbers, booleans, null and undefined as they are, every other value a pair [kind, content]
// (kinds: array and object, whose content lists their members [name, value, name, value, ...] in
// the order they were packed; date; XML text; bytes; and a reference to an object packed before,
// by its index in that order). The receiver's shim unpacks them.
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
    // ActionScript 1/2, where its init script packed them (no send object), as it counts what it
    // packs; from ActionScript 3 as the stand-in measures them, their AMF 3 encoding. A message
    // that takes more came from a movie that went past them, and is not delivered.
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

    // What the arguments in a send object take (as fromSendObject counts them), read from its
    // header alone, for a list of them as the init script makes it (its members "0", "1", ... in
    // turn); Infinity for anything else. Reading a message whole waits until it is delivered.
    function sendObjectSize(text) {
        text = String(text);
        let head;
        try {
            head = atob(text.slice(0, 160));
        } catch {
            return Infinity;
        }
        const byte = (at) => head.charCodeAt(at);
        const nameLength = byte(16) << 8 | byte(17);
        const list = 22 + nameLength; // the list's element: its name ("m"), marker and length
        if (text.length % 4 || head.length < list + 8 || byte(0) !== 0 || byte(1) !== 0xbf
            || byte(list) !== 0 || byte(list + 1) !== 1 || byte(list + 3) !== 0x08)
            return Infinity;
        const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
        const length = text.length / 4 * 3 - padding;
        const count = (byte(list + 4) << 24 >>> 0) + (byte(list + 5) << 16) + (byte(list + 6) << 8)
            + byte(list + 7);
        // Past the list: its end (3) and the element's padding (1). Every argument takes a
        // byte at least: a list that claims more has members missing, and its size is unknown.
        let size = length - (list + 8) - 3 - 1;
        for (let i = 0; i < count && size >= 0; ++i)
            size -= 2 + String(i).length;
        return size >= count ? size : Infinity;
    }

    // The arguments of an ActionScript 1/2 message as its init script's send object flushed them:
    // the runtime's AMF 0 encoding of a shared object, in base 64, whose member "m" is the list
    // of them. They come packed as the shims pack them, no deeper than the copy depth, with the
    // size the desktop player counted against its bound (the encodings of the arguments, one
    // after another); null for anything else.
    function fromSendObject(text) {
        let bytes;
        try {
            const binary = atob(String(text));
            bytes = new Uint8Array(binary.length);
            for (let i = 0; i < binary.length; ++i)
                bytes[i] = binary.charCodeAt(i);
        } catch {
            return null;
        }
        const view = new DataView(bytes.buffer);
        const utf8 = new TextDecoder();
        let at = 0;
        const take = (count) => {
            if (at + count > bytes.length)
                throw new RangeError("the send object ends early");
            at += count;
            return at - count;
        };
        const u8 = () => bytes[take(1)];
        const u16 = () => view.getUint16(take(2));
        const u32 = () => view.getUint32(take(4));
        const text8 = (count) => utf8.decode(bytes.subarray(take(count), at));
        // As the runtime numbers them for its references, every value but a reference takes the
        // next number as it begins, the list of arguments first: an object, array or typed object
        // names the index of its packed form (null where it is cut), any other value null.
        const references = [];
        let packedCount = 0;
        const members = (depth, index, content) => {
            for (;;) {
                const length = u16();
                if (length === 0 && bytes[at] === 0x09) {
                    take(1);
                    return;
                }
                const name = text8(length);
                const item = value(depth + 1);
                if (index !== null)
                    content.push(name, item);
            }
        };
        // An object (0x03), typed object (0x10, after its class's name), ECMA array (0x08, after
        // its length) or strict array (0x0a).
        const composite = (marker, depth) => {
            const index = depth < lc.copyDepth ? packedCount++ : null;
            references.push(index);
            const content = [];
            if (marker === 0x10)
                take(u16());
            if (marker === 0x0a) {
                for (let i = 0, count = u32(); i < count; ++i) {
                    const item = value(depth + 1);
                    if (index !== null)
                        content.push(String(i), item);
                }
            } else {
                if (marker === 0x08)
                    u32();
                members(depth, index, content);
            }
            if (index === null)
                return null;
            return [marker === 0x08 || marker === 0x0a ? kind.array : kind.object, content];
        };
        const value = (depth) => {
            const marker = u8();
            if (marker === 0x07) {
                const index = references[u16()];
                // As the init script packs them, nothing goes at the copy depth or deeper.
                return index === null || index === undefined || depth >= lc.copyDepth
                    ? null : [kind.reference, index];
            }
            if (marker === 0x03 || marker === 0x08 || marker === 0x0a || marker === 0x10)
                return composite(marker, depth);
            references.push(null);
            switch (marker) {
            case 0x00: return view.getFloat64(take(8));
            case 0x01: return u8() !== 0;
            case 0x02: return text8(u16());
            case 0x0c: return text8(u32());
            case 0x05: return null;
            case 0x06: return undefined;
            case 0x0b: {
                const time = view.getFloat64(take(8));
                take(2); // its time zone, which no player reads
                return [kind.date, time];
            }
            case 0x0f: return [kind.xml, text8(u32())];
            default: throw new RangeError("not a value the runtime writes");
            }
        };
        try {
            // The shared object's header: its marker, length, signature, name and AMF version.
            if (u16() !== 0x00bf)
                return null;
            take(4 + 4 + 6);
            take(u16());
            if (u32() !== 0)
                return null;
            // Its one member, "m": the list of arguments.
            const marker = text8(u16()) === "m" ? u8() : undefined;
            if (marker !== 0x08 && marker !== 0x0a)
                return null;
            references.push(null);
            const count = u32();
            const args = new Array(Math.min(count, bytes.length)).fill(undefined);
            let size = 0;
            const argument = (index) => {
                const start = at;
                const item = value(0);
                size += at - start;
                if (Number.isInteger(index) && index >= 0 && index < args.length)
                    args[index] = item;
            };
            if (marker === 0x0a) {
                for (let i = 0; i < count; ++i)
                    argument(i);
            } else {
                for (let length = u16(); length !== 0 || bytes[at] !== 0x09; length = u16()) {
                    const index = text8(length);
                    argument(/^(0|[1-9][0-9]*)$/.test(index) ? Number(index) : -1);
                }
            }
            return { args, size };
        } catch {
            return null;
        }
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

    return Object.freeze({
        marked, intoMovie, fits, packedCost, sendObjectSize, fromSendObject, amfSize,
    });
})();
