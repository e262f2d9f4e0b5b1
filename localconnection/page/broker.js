"use strict";
// LocalConnection between the window's movies. Every movie gets an init script or stand-in
// class from the program (localconnection/protocol.h) that speaks to this broker through
// fscommands of its own, which go no further, and takes what the broker hands it through a
// callback. Each movie, a player's own or one that a movie loads, is an endpoint of its own,
// named by the key it was served with; the broker learns of it from its first word, from the
// player that said it, and only that player's movies speak for it. The broker is the one
// registry of names: the first to take a name holds it until its connection closes, or its
// movie is replaced or stopped. The stage (player/page/stage.js) makes the one broker of the
// page and tells it what each Player (with its runtime element) says. How the values travel is
// values.js.
window.stageLocalConnection = () => {
    const lc = window.stageFacts.localConnection;
    const { command: said, callbackKind, level } = lc;
    const values = window.stageLocalConnectionValues;
    const reserved = new Set(lc.reservedMethods);
    const words = new Set(Object.values(said));

    // The endpoints: key -> { key, player, avm2, sent, collecting }. avm2: an ActionScript 3
    // movie, which takes strings from the page as they are. sent: for each message said and not
    // yet collected, { held: whether anybody held its name then, args: from ActionScript 1/2 the
    // arguments its send object brought }. collecting: a collection of its messages is on its
    // way.
    const endpoints = new Map();
    function endpointOf(player, key) {
        let endpoint = endpoints.get(key);
        if (!endpoint) {
            endpoint = { key, player, avm2: false, sent: [], collecting: false };
            endpoints.set(key, endpoint);
        }
        return endpoint.player === player ? endpoint : undefined;
    }

    // What the send objects of ActionScript 1/2 movies flushed, by the key of their endpoint,
    // until the movie says "send" (right after): the runtime's encoding of the arguments, read
    // once the message is delivered. A flush past the desktop player's bound is refused, and so
    // is the movie's send().
    const bound = lc.maxArgumentsKB * 1024;
    const flushed = new Map();
    window.stageStorage.claim(lc.sendObject, (key, text) => {
        if (!endpoints.has(key) || values.sendObjectSize(text) > bound) {
            flushed.delete(key);
            return false;
        }
        flushed.set(key, text);
        return true;
    });
    // The arguments a send object brought, packed; undefined where they are not all there or
    // take more than the bound.
    function flushedArguments(text) {
        const message = text === undefined ? null : values.fromSendObject(text);
        return message && message.size <= bound ? message.args : undefined;
    }

    const broker = {
        owners: new Map(), // connection name -> the endpoint holding it

        // Calls a movie's callback; a movie without one, or one that fails, answers nothing.
        call(endpoint, ...args) {
            try {
                const callback = Object.getOwnPropertyDescriptor(
                    endpoint.player.element, lc.callback + endpoint.key)?.value;
                return typeof callback === "function" ? callback(...args) : undefined;
            } catch (error) {
                window.stageCaught("a movie's LocalConnection", error);
                return undefined;
            }
        },

        others(endpoint) {
            return [...endpoints.values()].filter((other) => other !== endpoint);
        },

        // Whether a movie's fscommand is one of ours (the prefix, an endpoint's key, a word);
        // if so, it goes no further, and counts only from a player's current, playing movie.
        command(player, command, args, current) {
            if (!command.startsWith(lc.prefix))
                return false;
            const [key, what, ...rest] = command.slice(lc.prefix.length).split(".");
            if (current && key && words.has(what) && !rest.length) {
                const endpoint = endpointOf(player, key);
                if (endpoint)
                    this.hear(endpoint, what, args);
            }
            return true;
        },

        // What the init script or stand-in of an endpoint said; runs while its movie is
        // locked, so the movie itself is only called back once its call has returned.
        hear(endpoint, what, args) {
            if (what === said.connect) {
                const owner = this.owners.get(args);
                if (owner === undefined) {
                    this.owners.set(args, endpoint);
                    // The others learn of it at once, before any of them can take it too.
                    for (const other of this.others(endpoint))
                        this.call(other, callbackKind.taken, args);
                } else if (owner !== endpoint) {
                    queueMicrotask(() => this.call(endpoint, callbackKind.lost, args));
                }
            } else if (what === said.close) {
                if (this.owners.get(args) === endpoint)
                    this.free(args, endpoint);
            } else if (what === said.send) {
                // Whether anybody holds the name is decided as the message is sent, as in the
                // desktop player: one who takes it after does not receive it. An ActionScript
                // 1/2 movie's send object flushed its arguments just before.
                endpoint.sent.push({ held: this.owners.has(args), args: flushed.get(endpoint.key) });
                flushed.delete(endpoint.key);
                if (!endpoint.collecting) {
                    endpoint.collecting = true;
                    queueMicrotask(() => {
                        endpoint.collecting = false;
                        this.collect(endpoint);
                    });
                }
            } else if (what === said.hello) {
                endpoint.avm2 = args === lc.helloAvm2;
                queueMicrotask(() => {
                    for (const [name, owner] of this.owners) {
                        if (owner !== endpoint)
                            this.call(endpoint, callbackKind.taken, name);
                    }
                });
            }
        },

        // Messages collected from their movies and not yet delivered, in order: [sender,
        // message, held, encoded (its arguments are what its send object brought)]. However
        // fast the movies send, the page delivers them a few milliseconds at a time, so that the
        // user's input and the shell's calls get their turn in between; beyond maxWaiting a
        // message is not delivered (its sender hears "error"), and beyond maxWaiting * 10 not
        // even that.
        waiting: [],
        maxWaiting: 10000,
        delivering: false,

        // Collects what an endpoint's movie sent, in order, to be delivered to the movies that
        // hold the names; the sender hears "status", or "error" when nobody holds it.
        collect(endpoint) {
            if (endpoints.get(endpoint.key) !== endpoint)
                return;
            const messages = this.call(endpoint, callbackKind.take);
            const sent = endpoint.sent;
            endpoint.sent = [];
            if (!Array.isArray(messages))
                return;
            messages.forEach((message, i) => {
                if (!Array.isArray(message) || message.length !== 4)
                    return;
                // The arguments its send object brought are read as the message is delivered.
                const flushedArgs = endpoint.avm2 ? undefined : sent[i]?.args;
                const encoded = flushedArgs !== undefined;
                if (encoded)
                    message = [message[0], message[1], message[2], flushedArgs];
                const held = sent[i]?.held === true;
                if (this.waiting.length < this.maxWaiting)
                    this.waiting.push([endpoint, message, held, encoded]);
                else if (this.waiting.length < this.maxWaiting * 10)
                    this.waiting.push([endpoint, [message[0]], false, false]);
            });
            this.deliverWaiting();
        },

        deliverWaiting() {
            const start = performance.now();
            let done = 0;
            while (done < this.waiting.length && performance.now() - start < 8) {
                const [sender, [id, name, method, sentArgs], held, encoded] = this.waiting[done++];
                const args = encoded ? flushedArguments(sentArgs) : sentArgs;
                // As the shims send them: a method that is a string, none of a connection's
                // own, and arguments within the bound.
                const receiver = held && name !== undefined && typeof method === "string"
                    && method !== "" && !reserved.has(method)
                    && (encoded ? args !== undefined : values.fits(args, sender.avm2))
                    ? this.owners.get(String(name)) : undefined;
                // As in the desktop player, the sender hears of its message before the
                // receiver's method runs.
                this.call(sender, callbackKind.status, id, receiver ? level.status : level.error);
                if (receiver) {
                    const given = values.intoMovie(args, receiver.avm2);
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

        // Every endpoint of player's movies goes, with the names they held: its movie is gone,
        // replaced or halted.
        release(player) {
            for (const endpoint of [...endpoints.values()]) {
                if (endpoint.player === player)
                    this.end(endpoint);
            }
        },

        // An endpoint's movie is gone: so are its names.
        end(endpoint) {
            endpoints.delete(endpoint.key);
            flushed.delete(endpoint.key);
            for (const [name, owner] of [...this.owners]) {
                if (owner === endpoint)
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
            endpoints.clear();
            flushed.clear();
        },
    };
    return broker;
};
