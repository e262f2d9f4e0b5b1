"use strict";
// LocalConnection between the window's players. Every movie gets an init script or stand-in
// class from the program (localconnection/protocol.h) that speaks to this broker through
// fscommands of its own, which go no further, and takes what the broker hands it through a
// callback. The broker is the one registry of names: the first to take a name holds it until its
// connection closes, or its movie is replaced or stopped. The stage (stage.js) makes the one
// broker of the page, handing it its players: id -> Player, each with its runtime element.
window.stageLocalConnection = (players) => {
    const { lcPrefix, lcCallback, lcCopyDepth, lcMaxArgumentBytes } = window.stageFacts;

    // How a message's values travel between the movies: as the init script of an ActionScript
    // 1/2 sender packs them (localconnection/initscript.cpp): strings, numbers, booleans, null and
    // undefined as they are, every other value a pair [kind, content] ("a" array, "o" object, "d"
    // date, "x" XML text, "r" an object packed before, by its index). The stand-in of an
    // ActionScript 3 sender hands plain values, packed here.
    const depthPacked = 2 * lcCopyDepth + 2; // a pair for each level, and the arguments' list

    function pack(value, depth = 0) {
        if (value === null || typeof value !== "object")
            return value;
        if (depth > lcCopyDepth)
            return null;
        const content = {};
        for (const [key, item] of Object.entries(value))
            content[key] = pack(item, depth + 1);
        return [Array.isArray(value) ? "a" : "o", content];
    }

    // Into an ActionScript 1/2 movie the packed values go as they are, every string behind one
    // extra leading character (mark): older movies would otherwise receive "" and blank strings
    // as "null". No deeper than a packed value may be.
    function marked(value, mark, depth = 0) {
        if (typeof value === "string")
            return mark + value;
        if (value === null || typeof value !== "object")
            return value;
        if (depth > depthPacked)
            return null;
        if (Array.isArray(value))
            return value.map((item) => marked(item, mark, depth + 1));
        const copy = {};
        for (const [key, item] of Object.entries(value))
            copy[key] = marked(item, mark, depth + 1);
        return copy;
    }

    // Into an ActionScript 3 movie, plain values: arrays and objects, a date as a Date, XML as
    // its text; an object packed before comes as null (the engine takes no graph).
    function unpacked(value, depth = 0) {
        if (value === null || typeof value !== "object")
            return value;
        if (!Array.isArray(value) || value.length !== 2 || depth > depthPacked)
            return null;
        const [kind, content] = value;
        if (kind === "d")
            return typeof content === "number" ? new Date(content) : null;
        if (kind === "x")
            return typeof content === "string" ? content : null;
        if ((kind !== "a" && kind !== "o") || content === null || typeof content !== "object")
            return null;
        const made = kind === "a" ? [] : {};
        for (const [key, item] of Object.entries(content))
            made[key] = unpacked(item, depth + 1);
        return made;
    }

    function intoMovie(args, sender, receiver) {
        const values = sender.plainStrings ? args.map((value) => pack(value)) : args;
        return receiver.plainStrings ? values.map((value) => unpacked(value))
                                     : marked(values, "\u0001");
    }

    // What a message's arguments take, counted as the init script and the stand-in count them:
    // more than twice what they let through comes from a movie that went past them.
    const maxArguments = 2 * lcMaxArgumentBytes;
    function fits(value, room = { left: maxArguments }, depth = 0) {
        if (typeof value === "string")
            room.left -= 3 + value.length;
        else if (value === null || typeof value !== "object" || depth > depthPacked)
            room.left -= 9;
        else
            for (const [key, item] of Object.entries(value)) {
                room.left -= 2 + key.length;
                if (room.left < 0 || !fits(item, room, depth + 1))
                    break;
            }
        return room.left >= 0;
    }

    const broker = {
        owners: new Map(), // connection name -> the Player holding it

        // Calls a movie's callback; a movie without one, or one that fails, answers nothing.
        call(player, ...args) {
            try {
                const callback = Object.getOwnPropertyDescriptor(player.element, lcCallback)?.value;
                return typeof callback === "function" ? callback(...args) : undefined;
            } catch (error) {
                return undefined;
            }
        },

        others(player) {
            return [...players.values()].filter((other) => other !== player);
        },

        // Whether a movie's fscommand is one of ours; if so, it goes no further, and counts
        // only from a player's current, playing movie.
        command(player, command, args, current) {
            if (!command.startsWith(lcPrefix))
                return false;
            if (current)
                this.take(player, command.slice(lcPrefix.length), args);
            return true;
        },

        // A command of the init script or stand-in in player's movie; runs while that movie is
        // locked, so the movie itself is only called back once its call has returned.
        take(player, kind, args) {
            if (kind === "connect") {
                const owner = this.owners.get(args);
                if (owner === undefined) {
                    this.owners.set(args, player);
                    // The others learn of it at once, before any of them can take it too.
                    for (const other of this.others(player))
                        this.call(other, "taken", args);
                } else if (owner !== player) {
                    queueMicrotask(() => this.call(player, "lost", args));
                }
            } else if (kind === "close") {
                if (this.owners.get(args) === player)
                    this.free(args, player);
            } else if (kind === "send") {
                // Whether anybody holds the name is decided as the message is sent, as in the
                // desktop player: one who takes it after does not receive it.
                player.heldAtSend ??= [];
                player.heldAtSend.push(this.owners.has(args));
                if (!player.sending) {
                    player.sending = true;
                    queueMicrotask(() => {
                        player.sending = false;
                        this.deliver(player);
                    });
                }
            } else if (kind === "hello") {
                // ActionScript 3 takes strings from the page as they are.
                player.plainStrings = args === "avm2";
                queueMicrotask(() => {
                    for (const [name, owner] of this.owners) {
                        if (owner !== player)
                            this.call(player, "taken", name);
                    }
                });
            }
        },

        // Messages taken from their movies and not yet handed on, in order: [sender, message].
        // However fast the movies send, the page hands them on a few milliseconds at a time, so
        // that the user's input and the shell's calls get their turn in between; beyond
        // maxWaiting a message is not delivered (its sender hears "error"), and beyond
        // maxWaiting * 10 not even that.
        waiting: [],
        maxWaiting: 10000,
        handing: false,

        // Takes what player's movie sent, in order, to be handed to the movies that hold the
        // names; the sender hears "status", or "error" when nobody holds it.
        deliver(player) {
            const messages = this.call(player, "take");
            const held = player.heldAtSend ?? [];
            player.heldAtSend = [];
            if (!Array.isArray(messages))
                return;
            messages.forEach((message, i) => {
                if (!Array.isArray(message) || message.length !== 4)
                    return;
                if (this.waiting.length < this.maxWaiting)
                    this.waiting.push([player, message, held[i] === true]);
                else if (this.waiting.length < this.maxWaiting * 10)
                    this.waiting.push([player, [message[0]], false]);
            });
            this.handOn();
        },

        handOn() {
            const start = performance.now();
            let done = 0;
            while (done < this.waiting.length && performance.now() - start < 8) {
                const [player, [id, name, method, args], held] = this.waiting[done++];
                const receiver = held && name !== undefined && fits(args)
                    ? this.owners.get(String(name)) : undefined;
                // As in the desktop player, the sender hears of its message before the
                // receiver's method runs.
                this.call(player, "status", id, receiver ? "status" : "error");
                if (receiver)
                    this.call(receiver, "deliver", String(name), String(method),
                              intoMovie(Array.isArray(args) ? args : [], player, receiver));
            }
            this.waiting.splice(0, done);
            if (this.waiting.length && !this.handing) {
                this.handing = true;
                setTimeout(() => {
                    this.handing = false;
                    this.handOn();
                }, 0);
            }
        },

        free(name, owner) {
            this.owners.delete(name);
            for (const other of this.others(owner))
                this.call(other, "freed", name);
        },

        // Every name player's movie held; its movie is gone or halted.
        release(player) {
            player.heldAtSend = [];
            for (const [name, owner] of [...this.owners]) {
                if (owner === player)
                    this.free(name, owner);
            }
        },

        // The names held, which a new movie comes knowing.
        names() {
            return [...this.owners.keys()];
        },

        // Every movie ended.
        clear() {
            this.owners.clear();
        },
    };
    return broker;
};
