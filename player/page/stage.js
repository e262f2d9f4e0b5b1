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
            if (this.element)
                this.element.remove();
            const element = runtime.createPlayer();
            element.classList.add("player", this.settings.windowed ? "windowed" : "windowless");
            if (!this.settings.windowed)
                element.style.backgroundColor = this.settings.background;
            if (this.settings.disablePopup)
                withholdRightButton(element);
            else
                element.addEventListener("contextmenu", (event) => event.preventDefault(), true);
            this.element = element;
            this.place();
            document.body.appendChild(element);

            const style = document.createElement("style");
            style.textContent = runtimeUi + (this.settings.disableCursor ? arrowCursor : "");
            element.shadowRoot.appendChild(style);

            const generation = this.generation;
            element.ruffle().addFSCommandHandler((command, args) => {
                send("command", [this.id, generation, String(command), String(args)]);
            });
            const watch = new MutationObserver(() => {
                if (element.shadowRoot.getElementById("panic")) {
                    watch.disconnect();
                    send("panic", [this.id, generation]);
                }
            });
            watch.observe(element.shadowRoot, { childList: true, subtree: true });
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
                preloader: false,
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
                const response = await fetch(url);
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
                await this.element.ruffle().load({ data, base, swfFileName, ...this.options(), autoplay });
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
            if (!this.busy)
                this.element.ruffle().suspend();
        }
    }

    const players = new Map();

    window.stage = Object.freeze({
        storage(entries) {
            window.stageStorage.restore(entries);
        },
        // The program ends: every movie ends, which writes its shared objects as it goes.
        end() {
            for (const player of players.values()) {
                player.pending = null;
                player.element.remove();
            }
            players.clear();
            send("ended", []);
        },
        create(id, settings) {
            players.get(id)?.element.remove();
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
            player.element.remove();
            players.delete(id);
        },
        focus(id) {
            players.get(id).element.focus();
        },
    });
})();
