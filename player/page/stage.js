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

    const facts = window.stageFacts;
    const said = facts.said;
    const lc = facts.localConnection;

    // What the page tells the shell goes out as a DOM event, which the bridge forwards.
    function send(what, detail) {
        document.dispatchEvent(new CustomEvent(facts.eventPrefix + what, { detail }));
    }
    const players = new Map();
    const broker = window.stageLocalConnection();

    // A movie comes knowing the names held: its first frame may connect. However many they
    // are, the shell holds them for the movie's request, which carries its ticket.
    function withHeldNames(url) {
        const held = window.stageAsk(lc.askHeld, JSON.stringify(broker.names()));
        url.searchParams.set(lc.heldQuery, held ?? "");
        return url.href;
    }
    // So does a movie that a movie loads.
    const fetchFile = window.fetch;
    window.fetch = (input, init) => {
        const url = new URL(input instanceof Request ? input.url : String(input), document.baseURI);
        if (url.protocol === location.protocol && /\.swf$/i.test(url.pathname)
            && !url.searchParams.has(lc.heldQuery))
            return fetchFile(withHeldNames(url), init);
        return fetchFile(input, init);
    };
    let focusedId = -1; // the player the shell gave the keyboard focus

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

    // What the runtime's panic screen says went wrong: the error's own message from its details,
    // else what the screen says to the user.
    function panicMessage(panic) {
        const details = panic.querySelector("textarea")?.value ?? "";
        const found = /^Error(?: message)?: ([^]*?)\n(?:Error stack:|AVM2 stack:|#|$)/m.exec(details);
        const body = panic.querySelector("#panic-body")?.textContent ?? "";
        return (found ? found[1] : body).trim().replace(/\s+/g, " ");
    }

    // The element whose movie failed: in one failure of the shared runtime every player's panic
    // screen comes at once, right after the failed run of the player whose code failed (which
    // the schedule knows by the canvas it drew on or measured). Null where that is not known.
    let failure = { at: -Infinity, element: null };
    function failedElement() {
        const now = performance.now();
        if (now - failure.at > 1000)
            failure = { at: now, element: findFailed() };
        return failure.element;
    }
    function findFailed() {
        const canvas = window.stageSchedule.failedRun()?.canvas;
        // The runtime has taken the canvases out by now: each player's were noted as it started.
        const culprits = canvas
            ? [...players.values()].filter((player) => player.canvases.includes(canvas)) : [];
        return culprits.length === 1 ? culprits[0].element : null;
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

    // A screen is left for another only once the other's movie has drawn: a player the shell
    // hides stays on show (leaving, taking no input) until the shell shows another, and while a
    // player it shows has not drawn its first frame, or has been on the screen or had its canvas
    // cleared by a change of size (the runtime may set it again as it first runs in sight) only
    // a moment ago, so that the window never shows its background in between; settleAfter at
    // the most. Decided a moment after a change.
    const settleAfter = 1000;
    const settleDelay = 20;
    const settledAfter = 50; // milliseconds since a player was shown or its canvas was cleared
    let deciding = 0;
    let leavingSince = 0;
    function settle() {
        if (!deciding)
            deciding = setTimeout(decide, settleDelay);
    }
    function decide() {
        deciding = 0;
        const leaving = [...players.values()].filter((player) => player.leaving);
        if (!leaving.length) {
            leavingSince = 0;
            return;
        }
        leavingSince ||= performance.now();
        const settled = (player) => player.canvases.reduce(
            (since, canvas) => Math.max(since, window.stageCanvas.clearedAt(canvas)),
            player.shownAt) <= performance.now() - settledAfter;
        // The shell shows the player that replaces a hidden one only after that one's movie is
        // loading, which can take longer than the moment waited.
        const leftAt = Math.min(...leaving.map((player) => player.leftAt));
        const replaced = [...players.values()].some(
            (player) => player.visible && player.shownAt >= leftAt);
        const waiting = !replaced || [...players.values()].some(
            (player) => player.visible && (!player.drawn || !settled(player)));
        if (waiting && performance.now() - leavingSince < settleAfter) {
            deciding = setTimeout(decide, settleDelay);
            return;
        }
        leavingSince = 0;
        for (const player of leaving) {
            player.leaving = false;
            player.place();
        }
    }

    // The most screen refreshes a player's first frame is waited for.
    const firstFrameRefreshes = 30;
    // Resolves after count of the screen's refreshes.
    function nextFrames(count) {
        return new Promise((resolve) => {
            const step = () => (--count > 0 ? requestAnimationFrame(step) : resolve());
            requestAnimationFrame(step);
        });
    }

    class Player {
        constructor(id, settings) {
            this.id = id;
            // The shell's settings, by the page's names for them.
            this.settings = Object.fromEntries(Object.entries(facts.setting).map(([name, key]) => {
                if (!Object.hasOwn(settings, key))
                    throw new Error("No player setting " + key);
                return [name, settings[key]];
            }));
            this.geometry = [0, 0, 0, 0];
            this.visible = false;
            // Hidden by the shell but still shown, while a player shown instead has not yet
            // drawn its movie's first frame (see settle).
            this.leaving = false;
            // Whether what the player shows is its movie's (or that it shows none): false from a
            // new movie until its first frame is drawn.
            this.drawn = true;
            this.shownAt = -Infinity; // when the shell last showed it, and hid it (see settle)
            this.leftAt = -Infinity;
            // Its runtime's canvases, noted as its movie starts.
            this.canvases = [];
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
            this.drawn = false;
            this.canvases = [];
            // The new element takes the old one's place among the players: their order is the
            // order in which they lie on each other.
            const place = this.element ? this.element.nextSibling : null;
            if (this.element)
                this.remove();
            const { element, listeners } = createPlayer();
            this.documentListeners = listeners;
            element.classList.add("player", this.settings.windowed ? "windowed" : "windowless");
            if (!this.settings.windowed) {
                element.style.backgroundColor = this.settings.background;
                this.leaveTheKeys(element);
            }
            if (this.settings.disablePopup)
                withholdRightButton(element);
            else
                element.addEventListener("contextmenu", (event) => event.preventDefault(), true);
            this.element = element;
            this.place();
            document.body.insertBefore(element, place);
            this.hideRuntimeUi(element);
            this.hearCommands(element);
            this.watchForPanic(element);
        }

        // A windowless player never holds the keyboard: a click on it leaves the keys where
        // they were. This runs before the runtime's own handler, which it keeps from seeing the
        // focus arrive.
        leaveTheKeys(element) {
            element.addEventListener("focusin", (event) => {
                event.stopImmediatePropagation();
                element.blur();
                // Handed back once this focus change is over: a change of focus inside
                // another's handler does not always reach the runtime.
                setTimeout(() => players.get(focusedId)?.takeFocus(), 0);
            });
        }

        hideRuntimeUi(element) {
            const style = document.createElement("style");
            style.textContent = runtimeUi + (this.settings.disableCursor ? arrowCursor : "");
            element.shadowRoot.appendChild(style);
        }

        // The movie's fscommands: LocalConnection's stay in the page, the rest go to the shell.
        hearCommands(element) {
            const generation = this.generation;
            element.ruffle().addFSCommandHandler((command, args) => {
                command = String(command);
                const current = this.element === element && !this.stopped;
                if (broker.command(this, command, String(args), current))
                    return;
                send(said.command, [this.id, generation, command, String(args)]);
            });
        }

        // The runtime gives up on the movie: its panic screen, never shown, says why, and
        // whether this is the movie that failed, as against one that the failure of the
        // runtime they share took down with it.
        watchForPanic(element) {
            const generation = this.generation;
            const watch = new MutationObserver(() => {
                const panic = element.shadowRoot.getElementById("panic");
                if (panic) {
                    watch.disconnect();
                    send(said.panicked, [this.id, generation, panicMessage(panic),
                                         failedElement() === element]);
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
            this.element.focus({ preventScroll: true });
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
            this.element.classList.toggle("hidden", !this.visible && !this.leaving);
            this.element.classList.toggle("leaving", this.leaving);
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
        load(generation, url, stopped, flashVars) {
            this.pending = { generation, url, stopped, flashVars };
            if (!this.busy)
                this.pump();
        }

        async pump() {
            this.busy = true;
            while (this.pending) {
                const { generation, url, stopped, flashVars } = this.pending;
                this.pending = null;
                this.generation = generation;
                this.stopped = stopped;
                this.newElement();
                if (url)
                    await this.start(url, flashVars);
                if (!this.pending)
                    this.showDrawn();
            }
            this.busy = false;
        }

        async start(url, flashVars) {
            try {
                const address = new URL(url, document.baseURI);
                const response = await fetch(withHeldNames(address));
                if (!response.ok)
                    return;
                const data = new Uint8Array(await response.arrayBuffer());
                if (!isSwf(data) || this.pending)
                    return;
                const base = url.substring(0, url.lastIndexOf("/") + 1);
                // Shared objects are kept per movie, by its path in the program folder.
                const swfFileName = decodeURIComponent(
                    url.substring(url.indexOf(facts.moviesPath) + facts.moviesPath.length));
                // A movie put back after a recovery in its stopped state does not start at all.
                const autoplay = this.stopped ? "off" : "on";
                // The runtime makes the player's audio as it loads the movie.
                const sound = window.stageAsk(facts.ask.sound, address.href) !== "0";
                await window.stageSound.build(sound, () => this.element.ruffle().load({
                    data, base, swfFileName, ...this.options(), autoplay, parameters: flashVars,
                }));
                this.canvases = [...this.element.shadowRoot.querySelectorAll("canvas")];
                await this.firstFrameShown();
                send(said.started, [this.id, this.generation]);
                if (focusedId === this.id)
                    this.takeFocus();
                if (this.stopped)
                    this.element.ruffle().suspend();
            } catch (error) {
                // A missing or broken movie shows nothing.
                window.stageCaught("movie " + url, error);
            }
        }

        // Once the movie's first frame is on its canvas, and a refresh more has shown it. A
        // canvas drawn elsewhere than here (WebGL) gets the refreshes the runtime takes to draw.
        async firstFrameShown() {
            const drawing = window.stageCanvas;
            for (let refresh = 0; refresh < firstFrameRefreshes; ++refresh) {
                await nextFrames(1);
                const canvases = [...this.element.shadowRoot.querySelectorAll("canvas")];
                const here = canvases.filter(drawing.drawsHere);
                if (here.length && here.some(drawing.painted))
                    break;
                if (!here.length && refresh >= 1)
                    break;
            }
            await nextFrames(1);
        }

        // What the player shows is its movie's now (or it has none to show).
        showDrawn() {
            if (this.drawn)
                return;
            this.drawn = true;
            settle();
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

    // The page is the window's, at its size: the engine zooms it on a Ctrl and wheel (a
    // touchpad's pinch comes as one too) that nobody took, so every one is taken once the movie
    // under the pointer has had it; and nothing scrolls it, whether focus, keys, wheel or a movie.
    window.addEventListener("wheel", (event) => {
        if (event.ctrlKey)
            event.preventDefault();
    }, { passive: false });
    window.addEventListener("scroll", () => {
        if (window.scrollX || window.scrollY)
            window.scrollTo(0, 0);
    });

    // The page gets the keyboard back (another window had it, or the window was minimised):
    // the focused player must hear of it again to take keys.
    window.addEventListener("focus", () => players.get(focusedId)?.takeFocus());

    // The focused player takes the keys again once the page is shown: it lost them when the page
    // was hidden, as when the window was minimised. (The runtime never hears that the page is
    // hidden: schedule.js keeps the players running.)
    window.addEventListener("visibilitychange", () => {
        if (!document.hidden)
            players.get(focusedId)?.takeFocus();
    }, true);

    // The page's functions that the shell calls, by the page's names for them.
    const calls = {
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
            broker.clear();
            send(said.ended, []);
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
            if (visible && !player.visible)
                player.shownAt = performance.now();
            else if (!visible && player.visible)
                player.leftAt = performance.now();
            player.leaving = !visible && (player.visible || player.leaving) && player.drawn;
            player.visible = visible;
            player.place();
            settle();
        },
        load(id, generation, url, stopped, flashVars) {
            players.get(id).load(generation, url, stopped, String(flashVars ?? ""));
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
        windowSeen(seen) {
            window.stageSchedule.windowSeen(Boolean(seen));
        },
    };
    // window.stage holds them by the shell's names, every one there.
    window.stage = Object.freeze(Object.fromEntries(Object.entries(facts.call).map(([name, key]) => {
        if (typeof calls[name] !== "function")
            throw new Error("No stage call " + name);
        return [key, calls[name]];
    })));

    // What the page does first (its players, their movies) it asks for as soon as it has a body
    // to put them in, rather than waiting for the bridge to the shell to be up. Each call stands
    // alone, as each of the shell's does.
    document.addEventListener("DOMContentLoaded", () => {
        for (const [key, ...args] of JSON.parse(window.stageAsk(facts.ask.start, "") ?? "[]")) {
            try {
                window.stage[key](...args);
            } catch (error) {
                window.stageCaught("start", error);
            }
        }
    }, { once: true });
})();
