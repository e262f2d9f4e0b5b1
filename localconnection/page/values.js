"use strict";
// How a message's values travel between the movies, as pure functions of the values (tested by
// values.test.js). The init script of an ActionScript 1/2 sender packs them: strings, numbers,
// booleans, null and undefined as they are, every other value a pair [kind, content] (kinds:
// array, object, date, XML text, and a reference to an object packed before, by its index). The
// stand-in of an ActionScript 3 sender hands plain values, packed here.
window.stageLocalConnectionValues = (() => {
    const lc = window.stageFacts.localConnection;
    const kind = lc.kind;
    const cost = lc.cost;
    const depthPacked = 2 * lc.copyDepth + 2; // a pair for each level, and the arguments' list

    // An ActionScript 3 movie's value, as the init script would have packed it.
    function pack(value, depth = 0) {
        if (value === null || typeof value !== "object")
            return value;
        if (depth > lc.copyDepth)
            return null;
        const content = {};
        for (const [key, item] of Object.entries(value))
            content[key] = pack(item, depth + 1);
        return [Array.isArray(value) ? kind.array : kind.object, content];
    }

    // Into an ActionScript 1/2 movie the packed values go as they are, every string behind the
    // string mark, no deeper than a packed value may be.
    function marked(value, depth = 0) {
        if (typeof value === "string")
            return lc.stringMark + value;
        if (value === null || typeof value !== "object")
            return value;
        if (depth > depthPacked)
            return null;
        if (Array.isArray(value))
            return value.map((item) => marked(item, depth + 1));
        const copy = {};
        for (const [key, item] of Object.entries(value))
            copy[key] = marked(item, depth + 1);
        return copy;
    }

    // Into an ActionScript 3 movie, plain values: arrays and objects, a date as a Date, XML as
    // its text; an object packed before comes as null (the engine takes no graph).
    function unpacked(value, depth = 0) {
        if (value === null || typeof value !== "object")
            return value;
        if (!Array.isArray(value) || value.length !== 2 || depth > depthPacked)
            return null;
        const [what, content] = value;
        if (what === kind.date)
            return typeof content === "number" ? new Date(content) : null;
        if (what === kind.xml)
            return typeof content === "string" ? content : null;
        if ((what !== kind.array && what !== kind.object) || content === null
            || typeof content !== "object")
            return null;
        const made = what === kind.array ? [] : {};
        for (const [key, item] of Object.entries(content))
            made[key] = unpacked(item, depth + 1);
        return made;
    }

    // A message's arguments as the receiving movie takes them, by the senders' and receivers'
    // languages.
    function intoMovie(args, fromAvm2, toAvm2) {
        const values = fromAvm2 ? args.map((value) => pack(value)) : args;
        return toAvm2 ? values.map((value) => unpacked(value)) : marked(values);
    }

    // Whether a message's arguments fit, counted as the init script counts them: more than twice
    // what it and the stand-in let through comes from a movie that went past them.
    const maxArguments = 2 * lc.maxArgumentsKB * 1024;
    function fits(value, room = { left: maxArguments }, depth = 0) {
        if (typeof value === "string")
            room.left -= cost.string + value.length;
        else if (value === null || typeof value !== "object" || depth > depthPacked)
            room.left -= cost.value;
        else
            for (const [key, item] of Object.entries(value)) {
                room.left -= cost.member + key.length;
                if (room.left < 0 || !fits(item, room, depth + 1))
                    break;
            }
        return room.left >= 0;
    }

    return Object.freeze({ pack, marked, unpacked, intoMovie, fits, maxArguments });
})();
