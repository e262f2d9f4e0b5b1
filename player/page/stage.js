"use strict";
// The stage's page: one runtime element per player, kept where the shell puts it. The shell
// drives it through window.stage; what the movies say goes out as DOM events that the bridge
// (in a script world of its own) forwards to the shell.
(() => {
    const runtime = window.RufflePlayer.newest();

    // Nothing of the runtime's own interface is ever shown.
    const runtimeUi = "#splash-screen, #play-button, #unmute-overlay, #panic, #message-overlay,"
        + " #context-menu-overlay, #hardware-acceleration-modal, #clipboard-modal, #save-manager,"
        + " #volume-controls-modal, #video-modal, .modal { display: none !important; }";
    const arrowCursor = "canvas, #container { cursor: default !important; }";

    function send(type, detail) {
        document.dispatchEvent(new CustomEvent("quellara-" + type, { detail }));
    }

    // LocalConnection between the window's players. Every movie gets an init script from the
    // shell (player/localconnectionshim.h) that speaks to this broker through fscommands of
    // its own, which go no further, and takes what the broker hands it through a callback.
    // The broker is the one registry of names: the first to take a name holds it until its
    // connection closes, or its movie is replaced or stopped.
    const lcPrefix = "quellara.lc.";
    const lcCallback = "quellaraLC";

    // What a message carries into a movie: a copy no deeper than 64 levels. Into an
    // ActionScript 1/2 movie every string carries one extra leading character (mark): older
    // movies would otherwise receive "" and blank strings as "null".
    function intoMovie(value, mark, depth = 0) {
        if (typeof value === "string")
            return mark + value;
        if (value === null || typeof value !== "object")
            return value;
        if (depth > 64)
            return null;
        if (Array.isArray(value))
            return value.map((item) => intoMovie(item, mark, depth + 1));
        const copy = {};
        for (const [key, item] of Object.entries(value))
            copy[key] = intoMovie(item, mark, depth + 1);
        return copy;
    }

    // What a message's arguments take, counted as the shims count them (localconnectionshim.h):
    // more than twice what they let through comes from a movie that went past its shim.
    const maxArguments = 2 * 40 * 1024;
    function fits(value, room = { left: maxArguments }, depth = 0) {
        if (typeof value === "string")
            room.left -= 3 + value.length;
        else if (value === null || typeof value !== "object" || depth > 64)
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

        // A command of the shim in player's movie; runs while that movie is locked, so the
        // movie itself is only called back once its call has returned.
        command(player, kind, args) {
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
            if (!Array.isArray(messages))
                return;
            for (const message of messages) {
                if (!Array.isArray(message) || message.length !== 4)
                    continue;
                if (this.waiting.length < this.maxWaiting)
                    this.waiting.push([player, message]);
                else if (this.waiting.length < this.maxWaiting * 10)
                    this.waiting.push([player, [message[0]]]);
            }
            this.handOn();
        },

        handOn() {
            const start = performance.now();
            let done = 0;
            while (done < this.waiting.length && performance.now() - start < 8) {
                const [player, [id, name, method, args]] = this.waiting[done++];
                const receiver = name !== undefined && fits(args)
                    ? this.owners.get(String(name)) : undefined;
                if (receiver)
                    this.call(receiver, "deliver", String(name), String(method),
                              intoMovie(Array.isArray(args) ? args : [],
                                        receiver.plainStrings ? "" : "\u0001"));
                this.call(player, "status", id, receiver ? "status" : "error");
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
            for (const [name, owner] of [...this.owners]) {
                if (owner === player)
                    this.free(name, owner);
            }
        },
    };

    // The runtime's player listens on the document for as long as the page lives: the listeners
    // it adds there as it is made are taken note of, and taken off once its element goes,
    // which would otherwise keep every replaced element, and all it holds, alive.
    function createPlayer() {
        const added = [];
        const targets = [window, document, document.documentElement];
        for (const target of targets) {
            target.addEventListener = function (type, listener, options) {
                added.push([target, type, listener, options]);
                return EventTarget.prototype.addEventListener.call(this, type, listener, options);
            };
        }
        try {
            const element = runtime.createPlayer();
            return { element, listeners: added };
        } finally {
            for (const target of targets)
                delete target.addEventListener;
        }
    }

    function isSwf(bytes) {
        if (bytes.length < 8)
            return false;
        const signature = String.fromCharCode(bytes[0], bytes[1], bytes[2]);
        return signature === "FWS" || signature === "CWS" || signature === "ZWS";
    }

    function withholdRightButton(element) {
        const withhold = (event) => {
            if (event.button === 2 || event.type === "contextmenu") {
                event.stopImmediatePropagation();
                event.preventDefault();
            }
        };
        for (const type of ["pointerdown", "pointerup", "mousedown", "mouseup", "auxclick", "contextmenu"])
            element.addEventListener(type, withhold, true);
    }

    class Player {
        constructor(id, settings) {
            this.id = id;
            this.settings = settings;
            this.geometry = [0, 0, 0, 0];
            this.visible = false;
            this.generation = 0;
            this.stopped = false;
            this.pending = null;
            this.busy = false;
            this.element = null;
            this.newElement();
        }

        // No unload exists: a new movie, or none, gets a new element; removing the old one
        // destroys its movie.
        newElement() {
            broker.release(this);
            this.plainStrings = false;
            // The new element takes the old one's place among the players: their order is the
            // order in which they lie on each other.
            const place = this.element ? this.element.nextSibling : null;
            if (this.element)
                this.remove();
            const { element, listeners } = createPlayer();
            this.documentListeners = listeners;
            element.classList.add("player", this.settings.windowed ? "windowed" : "windowless");
            if (!this.settings.windowed)
                element.style.backgroundColor = this.settings.background;
            // A windowless player never holds the keyboard: a click on it leaves the keys where
            // they were. This runs before the runtime's own handler, which it keeps from seeing
            // the focus arrive.
            if (!this.settings.windowed) {
                element.addEventListener("focusin", (event) => {
                    event.stopImmediatePropagation();
                    element.blur();
                    // Handed back once this focus change is over: a change of focus inside
                    // another's handler does not always reach the runtime.
                    setTimeout(() => players.get(focusedId)?.takeFocus(), 0);
                });
            }
            if (this.settings.disablePopup)
                withholdRightButton(element);
            else
                element.addEventListener("contextmenu", (event) => event.preventDefault(), true);
            this.element = element;
            this.place();
            document.body.insertBefore(element, place);

            const style = document.createElement("style");
            style.textContent = runtimeUi + (this.settings.disableCursor ? arrowCursor : "");
            element.shadowRoot.appendChild(style);

            const generation = this.generation;
            element.ruffle().addFSCommandHandler((command, args) => {
                command = String(command);
                if (command.startsWith(lcPrefix)) {
                    if (this.element === element && !this.stopped)
                        broker.command(this, command.slice(lcPrefix.length), String(args));
                    return;
                }
                send("command", [this.id, generation, command, String(args)]);
            });
            const watch = new MutationObserver(() => {
                if (element.shadowRoot.getElementById("panic")) {
                    watch.disconnect();
                    send("panic", [this.id, generation]);
                }
            });
            watch.observe(element.shadowRoot, { childList: true, subtree: true });
        }

        remove() {
            this.element.remove();
            for (const [target, type, listener, options] of this.documentListeners)
                target.removeEventListener(type, listener, options);
        }

        // The runtime counts its element as focused only when a focus event reaches it after
        // the movie's instance exists: an element focused earlier is focused again. Back from
        // being minimised the engine sends keys to the page but no focus event, so the runtime
        // is told directly.
        takeFocus() {
            if (document.activeElement === this.element)
                this.element.blur();
            this.element.focus();
            if (document.activeElement === this.element)
                this.element.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
        }

        place() {
            const [x, y, width, height] = this.geometry;
            const s = this.element.style;
            s.left = x + "px";
            s.top = y + "px";
            s.width = width + "px";
            s.height = height + "px";
            this.element.classList.toggle("hidden", !this.visible);
        }

        options() {
            return {
                allowScriptAccess: true,
                allowNetworking: "all",
                autoplay: "on",
                unmuteOverlay: "hidden",
                splashScreen: false,
                contextMenu: "off",
                menu: this.settings.menu,
                wmode: this.settings.windowed ? "window" : "transparent",
                quality: "high",
                scale: "showAll",
                allowFullscreen: false,
                openUrlMode: "allow",
                upgradeToHttps: false,
                warnOnUnsupportedContent: false,
                showSwfDownload: false,
                logLevel: "error",
                // Without a GPU the runtime would try WebGL first, and fail, for each player.
                ...(this.settings.renderer ? { preferredRenderer: this.settings.renderer } : {}),
            };
        }

        // Loads run one at a time and only the latest waiting one runs: the runtime's own
        // load() lets an earlier movie survive a later one.
        load(generation, url, stopped) {
            this.pending = { generation, url, stopped };
            if (!this.busy)
                this.pump();
        }

        async pump() {
            this.busy = true;
            while (this.pending) {
                const { generation, url, stopped } = this.pending;
                this.pending = null;
                this.generation = generation;
                this.stopped = stopped;
                this.newElement();
                if (url)
                    await this.start(url);
            }
            this.busy = false;
        }

        async start(url) {
            try {
                // The movie comes knowing the names others hold: its first frame may connect.
                // However many they are, the shell holds them for the movie's request.
                const held = window.stageAsk("quellara-held", JSON.stringify([...broker.owners.keys()]));
                const response = await fetch(url + "?held=" + encodeURIComponent(held ?? ""));
                if (!response.ok)
                    return;
                const data = new Uint8Array(await response.arrayBuffer());
                if (!isSwf(data) || this.pending)
                    return;
                const base = url.substring(0, url.lastIndexOf("/") + 1);
                // Shared objects are kept per movie, by its path in the program folder.
                const swfFileName = decodeURIComponent(url.substring(url.indexOf("/movies/") + 8));
                // A movie put back after a recovery in its stopped state does not start at all.
                const autoplay = this.stopped ? "off" : "on";
                await this.element.ruffle().load({
                    data, base, swfFileName, ...this.options(), autoplay,
                });
                send("started", [this.id, this.generation]);
                if (focusedId === this.id)
                    this.takeFocus();
                if (this.stopped)
                    this.element.ruffle().suspend();
            } catch (error) {
                // A missing or broken movie shows nothing.
            }
        }

        stop(generation) {
            if (generation !== this.generation || this.stopped)
                return;
            this.stopped = true;
            broker.release(this);
            if (!this.busy)
                this.element.ruffle().suspend();
        }
    }

    const players = new Map();
    let focusedId = -1; // the player the shell gave the keyboard focus

    // The page gets the keyboard back (another window had it, or the window was minimised):
    // the focused player must hear of it again to take keys.
    window.addEventListener("focus", () => players.get(focusedId)?.takeFocus());

    // The runtime plays again, once the page is shown, every player that played when it was
    // hidden, even one the shell has stopped since: this runs after the runtime's own handler
    // and halts those again. And the focused player takes the keys again (the page lost them
    // when it was hidden, as when the window was minimised).
    window.addEventListener("visibilitychange", () => {
        if (document.hidden)
            return;
        for (const player of players.values()) {
            if (player.stopped && !player.busy)
                player.element.ruffle().suspend();
        }
        players.get(focusedId)?.takeFocus();
    });

    window.stage = Object.freeze({
        storage(entries) {
            window.stageStorage.restore(entries);
        },
        // The program ends: every movie ends, which writes its shared objects as it goes.
        end() {
            for (const player of players.values()) {
                player.pending = null;
                player.remove();
            }
            players.clear();
            broker.owners.clear();
            send("ended", []);
        },
        create(id, settings) {
            const old = players.get(id);
            if (old) {
                broker.release(old);
                old.remove();
            }
            players.set(id, new Player(id, settings));
        },
        geometry(id, x, y, width, height) {
            const player = players.get(id);
            player.geometry = [x, y, width, height];
            player.place();
        },
        visible(id, visible) {
            const player = players.get(id);
            player.visible = visible;
            player.place();
        },
        load(id, generation, url, stopped) {
            players.get(id).load(generation, url, stopped);
        },
        stop(id, generation) {
            players.get(id).stop(generation);
        },
        remove(id) {
            const player = players.get(id);
            if (!player)
                return;
            player.pending = null;
            broker.release(player);
            player.remove();
            players.delete(id);
        },
        focus(id) {
            focusedId = id;
            players.get(id)?.takeFocus();
        },
    });
})();
