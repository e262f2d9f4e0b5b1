"use strict";
// Sound for the page's players: at most one real AudioContext, shared, and only while there is
// something to hear. The runtime makes an audio context for every movie it plays and keeps it
// mixing (silence, most of the time) until the movie goes; four players, and every screen
// switch, would cost the page a context each, and a closed context does not give all of its
// memory back. Each movie gets a share instead: what the runtime uses of an AudioContext, with
// the movie's own time, pausing and closing. What the runtime mixes comes back as buffers:
// those with sound play in the real context, those of silence only take their time.
//
// A movie that surely makes no sound gets no share at all, and the runtime then mixes nothing for
// it: window.stageSound.build(sound, make) builds a player by make() with sound or without. The
// runtime asks for its audio once as it builds a player, so builds take turns only until then:
// each is judged by its own movie, and the rest of each build goes on beside the next.
(() => {
    let soundAllowed = true;
    let decided = null; // ends the build's turn: its player's audio was asked for, or it ended
    let turns = Promise.resolve();
    function build(sound, make) {
        let built;
        const turn = turns.then(() => new Promise((done) => {
            soundAllowed = sound;
            const end = () => {
                if (decided !== end)
                    return;
                decided = null;
                soundAllowed = true;
                done();
            };
            decided = end;
            built = Promise.resolve().then(make);
            built.then(end, end);
        }));
        turns = turn;
        return turn.then(() => built);
    }
    // The share's constructor: whether this player may have audio, which ends its turn.
    function askedForAudio() {
        const allowed = soundAllowed;
        decided?.();
        return allowed;
    }
    Object.defineProperty(window, "stageSound", { value: Object.freeze({ build }) });

    const Real = window.AudioContext || window.webkitAudioContext;
    if (!Real)
        return;
    let context = null; // made when the first sound is to be heard
    let sampleRate = 44100;
    const shares = new Set(); // the shares not closed

    // The page's clock, in seconds: the context's while it runs, and the page's own while it
    // rests (or does not exist yet); it never goes back. The context runs while a playing
    // movie was heard within the last second.
    const restAfter = 1;
    let resting = true;
    let offset = 0; // the page's clock less the context's, while the context runs
    let restedAt = 0; // the page's clock, and performance.now() in seconds, when it came to rest
    let restedSince = performance.now() / 1000;
    let heardUntil = -Infinity; // when the last buffer with sound ends

    function clock() {
        return resting ? restedAt + performance.now() / 1000 - restedSince
                       : context.currentTime + offset;
    }

    function settle() {
        const sounding = clock() < heardUntil + restAfter
            && [...shares].some((share) => share.state === "running");
        if (sounding && resting) {
            const now = clock();
            context ??= new Real({ sampleRate });
            offset = now - context.currentTime;
            resting = false;
            context.resume().catch(() => {});
        } else if (!sounding && !resting) {
            restedAt = clock();
            restedSince = performance.now() / 1000;
            resting = true;
            context.suspend().catch(() => {});
        }
    }

    function silent(buffer) {
        for (let channel = 0; channel < buffer.numberOfChannels; ++channel) {
            const samples = buffer.getChannelData(channel);
            for (let i = 0; i < samples.length; ++i) {
                if (samples[i] !== 0)
                    return false;
            }
        }
        return true;
    }

    // What the runtime takes for a buffer source: it sets a buffer, connects to its share's
    // destination, asks to hear of the end and starts.
    class Source {
        constructor(share) {
            this.share = share;
            this.buffer = null;
            this.handler = null;
        }

        get onended() {
            return this.handler;
        }

        set onended(handler) {
            this.handler = handler;
            if (typeof handler === "function")
                this.share.handlers.add(handler);
        }

        connect(destination) {
            return destination;
        }

        disconnect() {}

        start(when = 0) {
            this.share.play(this, when);
        }
    }

    class AudioShare {
        constructor(options) {
            // The runtime plays such a movie with no audio.
            if (!askedForAudio())
                throw new DOMException("This movie makes no sound", "NotSupportedError");
            if (options && options.sampleRate > 0 && !context)
                sampleRate = options.sampleRate;
            // The share's clock is the page's, less the time the share spent paused.
            this.paused = 0;
            this.pausedAt = 0;
            this.output = null; // its way into the real context, once it has sound
            this.held = []; // ends of buffers the runtime is to hear of once the share plays
            this.handlers = new Set(); // every function the runtime asked to hear an end by
            this.stateValue = "running";
            this.onstatechange = null;
            this.destination = Object.freeze({});
            shares.add(this);
            settle();
        }

        get state() {
            return this.stateValue;
        }

        get sampleRate() {
            return context ? context.sampleRate : sampleRate;
        }

        get currentTime() {
            return (this.stateValue === "running" ? clock() : this.pausedAt) - this.paused;
        }

        get baseLatency() {
            return context ? context.baseLatency : 0;
        }

        createBuffer(numberOfChannels, length, rate) {
            return new AudioBuffer({ numberOfChannels, length, sampleRate: rate });
        }

        createBufferSource() {
            return new Source(this);
        }

        // A buffer on the share's clock, whose end the runtime hears only while the share
        // plays: a paused movie mixes nothing and its sounds wait where they were.
        play(source, when) {
            if (this.stateValue === "closed")
                return;
            const buffer = source.buffer;
            const from = Math.max(when + this.paused, clock());
            const end = from + (buffer ? buffer.duration : 0);
            const sound = Boolean(buffer) && !silent(buffer);
            if (sound)
                heardUntil = Math.max(heardUntil, end);
            settle();
            if (!sound) {
                setTimeout(() => this.ended(source.onended), (end - clock()) * 1000);
                return;
            }
            if (!this.output) {
                this.output = context.createGain();
                this.output.gain.value = this.stateValue === "running" ? 1 : 0;
                this.output.connect(context.destination);
            }
            const node = context.createBufferSource();
            node.buffer = buffer;
            node.connect(this.output);
            node.onended = () => this.ended(source.onended);
            node.start(Math.max(0, from - offset));
        }

        ended(handler) {
            if (typeof handler !== "function" || this.stateValue === "closed")
                return;
            if (this.stateValue === "suspended")
                this.held.push(handler);
            else
                handler();
        }

        change(state) {
            if (this.stateValue === state || this.stateValue === "closed")
                return;
            this.stateValue = state;
            if (this.output)
                this.output.gain.value = state === "running" ? 1 : 0;
            settle();
            if (typeof this.onstatechange === "function")
                queueMicrotask(() => this.onstatechange?.(new Event("statechange")));
        }

        suspend() {
            if (this.stateValue === "running") {
                this.pausedAt = clock();
                this.change("suspended");
            }
            return Promise.resolve();
        }

        resume() {
            if (this.stateValue === "suspended") {
                this.paused += clock() - this.pausedAt;
                this.change("running");
                // Not from inside the call: the runtime resumes while it is busy itself.
                queueMicrotask(() => {
                    const held = this.held;
                    this.held = [];
                    for (const handler of held)
                        this.ended(handler);
                });
            }
            return Promise.resolve();
        }

        close() {
            if (this.stateValue === "closed")
                return Promise.resolve();
            shares.delete(this);
            this.change("closed");
            this.held = [];
            this.output?.disconnect();
            // The runtime's end handler holds its own buffer, which holds the handler: a cycle
            // through the page that it never breaks, and that keeps both, with the buffer's
            // samples, in the runtime's memory for as long as the page lives. Once the runtime
            // is out of its call, the handler is let go: the last reference that page script
            // has to it, which the runtime's bindings count.
            const handlers = [...this.handlers];
            this.handlers.clear();
            queueMicrotask(() => {
                for (const handler of handlers) {
                    if (typeof handler._wbg_cb_unref === "function")
                        handler._wbg_cb_unref();
                }
            });
            return Promise.resolve();
        }
    }

    window.AudioContext = AudioShare;
    if (window.webkitAudioContext)
        window.webkitAudioContext = AudioShare;
})();
