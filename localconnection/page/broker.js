"use strict";
// LocalConnection between the window's players. Every movie gets an init script or stand-in
// class from the program (localconnection/protocol.h) that speaks to this broker through
// fscommands of its own, which go no further, and takes what the broker hands it through a
// callback. The broker is the one registry of names: the first to take a name holds it until its
// connection closes, or its movie is replaced or stopped. The stage (player/page/stage.js) makes
// the one broker of the page, handing it its players: id -> Player, each with its runtime
// element. How the values travel is values.js.
window.stageLocalConnection = (players) => {
    const lc = window.stageFacts.localConnection;
    const { command: said, callbackKind, level } = lc;
    const values = window.stageLocalConnectionValues;
    const reserved = new Set(lc.reservedMethods);

    // What the broker knows of each player's current movie, kept here, not in the player.
    const movies = new WeakMap();
    function movieOf(player) {
        let movie = movies.get(player);
        if (!movie) {
            // avm2: an ActionScript 3 movie, which takes strings from the page as they are.
            // heldAtSend: for each message said and not yet collected, whether anybody held
            // its name then. collecting: a collection of its messages is on its way.
            movie = { avm2: false, heldAtSend: [], collecting: false };
            movies.set(player, movie);
        }
        return movie;
    }

    const broker = {
        owners: new Map(), // connection name -> the Player holding it

        // Calls a movie's callback; a movie without one, or one that fails, answers nothing.
        call(player, ...args) {
            try {
                const callback = Object.getOwnPropertyDescriptor(player.element, lc.callback)?.value;
                return typeof callback === "function" ? callback(...args) : undefined;
            } catch (error) {
                window.stageCaught("a movie's LocalConnection", error);
                return undefined;
            }
        },

        others(player) {
            return [...players.values()].filter((other) => other !== player);
        },

        // Whether a movie's fscommand is one of ours; if so, it goes no further, and counts
        // only from a player's current, playing movie.
        command(player, command, args, current) {
            if (!command.startsWith(lc.prefix))
                return false;
            if (current)
                this.hear(player, command.slice(lc.prefix.length), args);
            return true;
        },

        // What the init script or stand-in in player's movie said; runs while that movie is
        // locked, so the movie itself is only called back once its call has returned.
        hear(player, what, args) {
            if (what === said.connect) {
                const owner = this.owners.get(args);
                if (owner === undefined) {
                    this.owners.set(args, player);
                    // The others learn of it at once, before any of them can take it too.
                    for (const other of this.others(player))
                        this.call(other, callbackKind.taken, args);
                } else if (owner !== player) {
                    queueMicrotask(() => this.call(player, callbackKind.lost, args));
                }
            } else if (what === said.close) {
                if (this.owners.get(args) === player)
                    this.free(args, player);
            } else if (what === said.send) {
                // Whether anybody holds the name is decided as the message is sent, as in the
                // desktop player: one who takes it after does not receive it.
                const movie = movieOf(player);
                movie.heldAtSend.push(this.owners.has(args));
                if (!movie.collecting) {
                    movie.collecting = true;
                    queueMicrotask(() => {
                        movie.collecting = false;
                        this.collect(player);
                    });
                }
            } else if (what === said.hello) {
                movieOf(player).avm2 = args === lc.helloAvm2;
                queueMicrotask(() => {
                    for (const [name, owner] of this.owners) {
                        if (owner !== player)
                            this.call(player, callbackKind.taken, name);
                    }
                });
            }
        },

        // Messages collected from their movies and not yet delivered, in order: [sender,
        // message, held]. However fast the movies send, the page delivers them a few
        // milliseconds at a time, so that the user's input and the shell's calls get their turn
        // in between; beyond maxWaiting a message is not delivered (its sender hears "error"),
        // and beyond maxWaiting * 10 not even that.
        waiting: [],
        maxWaiting: 10000,
        delivering: false,

        // Collects what player's movie sent, in order, to be delivered to the movies that hold
        // the names; the sender hears "status", or "error" when nobody holds it.
        collect(player) {
            const messages = this.call(player, callbackKind.take);
            const movie = movieOf(player);
            const held = movie.heldAtSend;
            movie.heldAtSend = [];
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
            this.deliverWaiting();
        },

        deliverWaiting() {
            const start = performance.now();
            let done = 0;
            while (done < this.waiting.length && performance.now() - start < 8) {
                const [player, [id, name, method, args], held] = this.waiting[done++];
                // As the shims send them: a method that is a string, none of a connection's
                // own, and arguments within the bound.
                const fromAvm2 = movieOf(player).avm2;
                const receiver = held && name !== undefined && typeof method === "string"
                    && method !== "" && !reserved.has(method) && values.fits(args, fromAvm2)
                    ? this.owners.get(String(name)) : undefined;
                // As in the desktop player, the sender hears of its message before the
                // receiver's method runs.
                this.call(player, callbackKind.status, id, receiver ? level.status : level.error);
                if (receiver) {
                    const given = values.intoMovie(args, fromAvm2, movieOf(receiver).avm2);
                    this.call(receiver, callbackKind.deliver, String(name), method, given);
                }
            }
            this.waiting.splice(0, done);
            if (this.waiting.length && !this.delivering) {
                this.delivering = true;
                setTimeout(() => {
                    this.delivering = false;
                    this.deliverWaiting();
                }, 0);
            }
        },

        free(name, owner) {
            this.owners.delete(name);
            for (const other of this.others(owner))
                this.call(other, callbackKind.freed, name);
        },

        // Every name player's movie held; its movie is gone or halted.
        release(player) {
            movieOf(player).heldAtSend = [];
            for (const [name, owner] of [...this.owners]) {
                if (owner === player)
                    this.free(name, owner);
            }
        },

        // Player's movie is replaced: what the broker knew of it goes, with its names.
        forget(player) {
            this.release(player);
            movies.delete(player);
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
