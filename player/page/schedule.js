"use strict";
// When the page's players run. The runtime runs each player on every screen refresh, whether
// its frames change or anyone sees them, and every refresh asked for keeps the engine making
// frames of the whole page. Here a player runs on screen refreshes only while it is seen and
// its frames change; a player whose frames stay as they are, or that nobody sees, runs on a
// timer at its movie's frame rate instead, so that it keeps every frame, timer, sound and
// message of its movie. Its first changed frame in sight brings it back to screen refreshes.
//
// The runtime asks for a refresh with requestAnimationFrame, handing over the same function
// for each of its players every time; which player a function runs is learnt from the canvas
// it draws on (canvas.js tells, through window.stageSchedule). A function that never draws on
// a player's canvas keeps the engine's own refreshes.
(() => {
    const realRequest = window.requestAnimationFrame.bind(window);
    const realCancel = window.cancelAnimationFrame.bind(window);
    const stillAfter = 3; // frames of the movie without a change, after which it is still
    const shortest = 1000 / 60; // a timer never runs a player more often than the screen would
    // An unseen player runs about this often (milliseconds), several of its frames in a run when
    // they are short, and draws once a run: drawing what nobody sees costs more than the frames.
    // The runtime runs no more frames in one go than fit into one frame's time by how long its
    // frames took (five at most), and drops the rest: several a run only while a whole run took
    // less than a frame's time.
    const unseenRun = 100;
    const mostFramesARun = 5;

    const loops = new WeakMap(); // a function the runtime hands over -> its Loop
    const drawnBy = new WeakMap(); // a player's canvas -> the Loop that draws on it
    const asked = new Map(); // the number given for a request -> what it became
    let lastNumber = 0;
    let running = null; // the Loop running now
    let failedRun = null; // the last run that threw, and when
    let windowSeen = true; // the program's window is shown, not minimised
    const onWindowSeen = []; // what runs as the window is seen again

    // The page changes how it lays out its players: an element's class or style, one added or
    // removed, in the page or in a player's own tree (watched once its canvas's place is asked),
    // the window resized or scrolled.
    let laidOut = 0; // how many times the page changed its layout
    const onLaidOut = []; // what runs after it did
    const tell = () => onLaidOut.forEach((listener) => listener());
    const relaidOut = () => {
        ++laidOut;
        tell();
    };
    const layout = new MutationObserver(relaidOut);
    const watching = { attributes: true, attributeFilter: ["class", "style", "hidden"],
                       subtree: true, childList: true };
    layout.observe(document.documentElement, watching);
    const watched = new WeakSet(); // players' own trees watched
    addEventListener("resize", relaidOut);
    addEventListener("scroll", relaidOut, true);
    function watch(canvas) {
        const root = canvas.getRootNode();
        if (root instanceof ShadowRoot && !watched.has(root)) {
            watched.add(root);
            layout.observe(root, watching);
        }
    }

    // Whether nobody can see the canvas: hidden, outside the page's window, or in a window
    // nobody sees. Where a canvas is on the page, and whether its style hides it, is asked of
    // the engine once, and again only after the layout changed: every run of every player asks.
    const placing = new WeakMap(); // a player's canvas -> whether its place hides it, and when
    function hiddenByPlace(canvas) {
        if (layout.takeRecords().length) { // changed in this very task
            ++laidOut;
            queueMicrotask(tell);
        }
        const known = placing.get(canvas);
        if (known && known.laidOut === laidOut)
            return known.hidden;
        watch(canvas);
        let hidden = getComputedStyle(canvas).visibility === "hidden";
        if (!hidden) {
            const { left, top, right, bottom } = canvas.getBoundingClientRect();
            hidden = right <= 0 || bottom <= 0 || left >= innerWidth || top >= innerHeight;
        }
        placing.set(canvas, { hidden, laidOut });
        return hidden;
    }

    function unseen(canvas) {
        if (!canvas.isConnected)
            return false;
        if (!windowSeen || document.hidden)
            return true;
        return hiddenByPlace(canvas);
    }

    class Loop {
        constructor(callback) {
            this.callback = callback;
            this.canvas = null; // the player's canvas, once it drew on it
            this.measured = null; // the player's canvas, once it measured it
            this.offset = null; // the time given less the page's, for a player's function
            this.changed = false; // this run showed a new frame
            this.changedAt = -Infinity;
            this.ranAt = -Infinity;
            this.took = Infinity; // how long its last run took, in milliseconds
            this.last = 0; // the time it was last given: it never goes back
            this.number = 0; // its request waiting, if any
            this.timed = false; // that request waits for a timer, not a screen refresh
            this.frameTime = 0; // the movie's, in milliseconds, once known
        }

        // The movie's frame time, as its player says once its movie is loaded; a player's
        // runtime function plays one movie only.
        interval() {
            if (!this.frameTime) {
                let rate = 0;
                try {
                    const canvas = this.canvas ?? this.measured;
                    rate = Number(canvas.getRootNode().host?.ruffle?.().metadata?.frameRate);
                } catch (error) {
                    // Not a player's.
                }
                if (rate > 0)
                    this.frameTime = Math.max(shortest, 1000 / rate);
            }
            return this.frameTime || 1000 / 24;
        }

        // A player's first run is one frame of its movie after the runtime's own first tick,
        // which it made at time 0 as it built the player: the movie starts one frame at a
        // time, as it goes on, rather than running every frame since then in one go (and what
        // its first frame sent being answered only after the others).
        run(time) {
            if (this.offset === null && this.measured)
                this.offset = time - this.interval();
            this.last = Math.max(this.last, time - (this.offset ?? 0));
            this.ranAt = performance.now();
            this.changed = false;
            running = this;
            try {
                this.callback(this.last);
            } catch (error) {
                failedRun = { loop: this, at: performance.now() };
                throw error;
            } finally {
                running = null;
                this.took = performance.now() - this.ranAt;
                // After what the run drew was carried out (canvas.js does that in a microtask
                // queued during the run), the request it made is placed.
                queueMicrotask(() => this.place());
            }
        }

        // Where its waiting request goes: a screen refresh, or a timer.
        place() {
            const request = asked.get(this.number);
            if (!request || request.placed)
                return;
            request.placed = true;
            const now = performance.now();
            if (this.changed)
                this.changedAt = now;
            const hidden = this.canvas !== null ? unseen(this.canvas) : document.hidden;
            request.hidden = hidden;
            const frame = this.canvas || hidden ? this.interval() : 0;
            this.timed = hidden || (this.canvas !== null && now - this.changedAt > stillAfter * frame);
            if (this.timed) {
                const frames = hidden && this.took < frame * 0.8
                    ? Math.min(mostFramesARun, Math.max(1, Math.floor(unseenRun / frame))) : 1;
                request.timer = setTimeout(() => {
                    asked.delete(request.number);
                    this.run(performance.now());
                }, Math.max(0, this.ranAt + frames * frame - now));
            } else {
                request.frame = realRequest((time) => {
                    asked.delete(request.number);
                    this.run(time);
                });
            }
        }
    }

    // The runtime measures its player's canvas at every run: a run that has not drawn yet is
    // known by that, should it fail.
    // The runtime's first tick, as it builds a player, measures the canvas and asks for the
    // next one outside any run: the function it hands over is that player's.
    const clientWidth = Object.getOwnPropertyDescriptor(Element.prototype, "clientWidth");
    let measuredOutside = null;
    Object.defineProperty(HTMLCanvasElement.prototype, "clientWidth", {
        configurable: true,
        enumerable: true,
        get() {
            if (running && !running.measured)
                running.measured = this;
            if (!running)
                measuredOutside = this;
            return clientWidth.get.call(this);
        },
    });

    window.requestAnimationFrame = function (callback) {
        if (typeof callback !== "function")
            return realRequest(callback);
        let loop = loops.get(callback);
        if (!loop) {
            loop = new Loop(callback);
            loops.set(callback, loop);
            if (!running)
                loop.measured = measuredOutside;
        }
        measuredOutside = null;
        const number = ++lastNumber;
        const request = { number, loop, placed: false, hidden: false, frame: 0, timer: 0 };
        asked.set(number, request);
        loop.number = number;
        // A request made outside a run (the player starting, or coming back) is placed at once.
        if (running !== loop)
            loop.place();
        return number;
    };

    // A player that comes into sight runs at the next screen refresh, not when the timer it got
    // while nobody saw it runs out: what it shows goes on at once.
    function comeIntoSight() {
        for (const request of asked.values()) {
            const loop = request.loop;
            if (!request.timer || !request.hidden || loop.number !== request.number
                || loop.canvas === null || unseen(loop.canvas))
                continue;
            clearTimeout(request.timer);
            request.timer = 0;
            request.placed = false;
            loop.changedAt = performance.now();
            loop.place();
        }
    }
    onLaidOut.push(comeIntoSight);
    onWindowSeen.push(comeIntoSight);

    window.cancelAnimationFrame = function (number) {
        const request = asked.get(number);
        if (!request)
            return realCancel(number);
        asked.delete(number);
        if (request.frame)
            realCancel(request.frame);
        if (request.timer)
            clearTimeout(request.timer);
    };

    // A hidden page gets no screen refreshes: those asked for go to timers. Shown again, it is
    // seen once the shell says its window is too, whichever comes last.
    addEventListener("visibilitychange", (event) => {
        event.stopPropagation();
        if (!document.hidden) {
            if (windowSeen)
                onWindowSeen.forEach((listener) => listener());
            return;
        }
        for (const request of asked.values()) {
            if (request.frame && request.loop.number === request.number) {
                realCancel(request.frame);
                request.frame = 0;
                request.placed = false;
                request.loop.place();
            }
        }
    }, true);

    window.stageSchedule = Object.freeze({
        unseen,
        // The stage: whether the program's window is seen.
        windowSeen(seen) {
            if (seen === windowSeen)
                return;
            windowSeen = seen;
            if (seen)
                onWindowSeen.forEach((listener) => listener());
        },
        // canvas.js: listener runs after the page changed how it lays out its players.
        whenLaidOut(listener) {
            onLaidOut.push(listener);
        },
        // canvas.js: listener runs as the window is seen again, or the page shown again.
        whenWindowSeen(listener) {
            onWindowSeen.push(listener);
        },
        // canvas.js: the running player draws on its canvas.
        drawing(canvas) {
            if (running && !running.canvas) {
                running.canvas = canvas;
                drawnBy.set(canvas, running);
            }
        },
        // The last run that failed within the last second: { canvas } of its player, null
        // where it never drew on it nor measured it; null when none did.
        failedRun() {
            if (!failedRun || performance.now() - failedRun.at > 1000)
                return null;
            return { canvas: failedRun.loop.canvas ?? failedRun.loop.measured };
        },
        // Whether the player with the canvas ever drew on it.
        drewOn(canvas) {
            return drawnBy.has(canvas);
        },
        // Whether the player drawing on the canvas waits for a timer rather than the screen.
        timed(canvas) {
            return drawnBy.get(canvas)?.timed ?? false;
        },
        // canvas.js: what a player's canvas shows changes (or would, were it seen).
        changed(canvas) {
            const loop = drawnBy.get(canvas);
            if (loop)
                loop.changed = true;
        },
    });
})();
