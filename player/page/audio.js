"use strict";
// Sound for the page's players: one real AudioContext, shared. The runtime makes an audio
// context for every movie it plays and keeps it mixing (silence, most of the time) until the
// movie goes; four players, and every screen switch, would cost the page a context each, and a
// closed context does not give all of its memory back. Each movie gets a share instead: what
// the runtime uses of an AudioContext, with the movie's own time, pausing and closing.
(() => {
    const Real = window.AudioContext || window.webkitAudioContext;
    if (!Real)
        return;
    const start = AudioBufferSourceNode.prototype.start;
    let context = null;
    const shares = new Set(); // the shares not closed

    // The real context runs while any share does: a page whose movies are all paused (hidden,
    // or stopped) mixes nothing.
    function settle() {
        const wanted = [...shares].some((share) => share.state === "running");
        if (wanted && context.state === "suspended")
            context.resume().catch(() => {});
        else if (!wanted && context.state === "running")
            context.suspend().catch(() => {});
    }

    class AudioShare {
        constructor(options) {
            context ??= new Real(options);
            this.output = context.createGain();
            this.output.connect(context.destination);
            // The share's clock is the context's, less the time the share spent paused.
            this.paused = 0;
            this.pausedAt = 0;
            this.held = []; // what the runtime asked to hear once a buffer ended, while paused
            this.handlers = new Set(); // every function the runtime asked to hear an end by
            this.stateValue = "running";
            this.onstatechange = null;
            shares.add(this);
            settle();
        }

        get state() {
            return this.stateValue;
        }

        get sampleRate() {
            return context.sampleRate;
        }

        get currentTime() {
            return (this.stateValue === "running" ? context.currentTime : this.pausedAt) - this.paused;
        }

        get destination() {
            return this.output;
        }

        get baseLatency() {
            return context.baseLatency;
        }

        createBuffer(channels, length, rate) {
            return context.createBuffer(channels, length, rate);
        }

        createGain() {
            return context.createGain();
        }

        // A buffer source on the share's clock, whose end the runtime hears only while the
        // share plays: a paused movie mixes nothing and its sounds wait where they were.
        createBufferSource() {
            const node = context.createBufferSource();
            const share = this;
            let onended = null;
            Object.defineProperty(node, "onended", {
                get: () => onended,
                set: (handler) => {
                    onended = handler;
                    if (typeof handler === "function")
                        share.handlers.add(handler);
                },
            });
            node.addEventListener("ended", (event) => share.ended(onended, event), { once: true });
            node.start = function (when = 0, ...rest) {
                return start.call(this, when > 0 ? when + share.paused : 0, ...rest);
            };
            return node;
        }

        ended(handler, event) {
            if (typeof handler !== "function" || this.stateValue === "closed")
                return;
            if (this.stateValue === "suspended")
                this.held.push([handler, event]);
            else
                handler(event);
        }

        change(state) {
            if (this.stateValue === state || this.stateValue === "closed")
                return;
            this.stateValue = state;
            settle();
            if (typeof this.onstatechange === "function")
                queueMicrotask(() => this.onstatechange?.(new Event("statechange")));
        }

        suspend() {
            if (this.stateValue === "running") {
                this.pausedAt = context.currentTime;
                this.output.gain.value = 0;
                this.change("suspended");
            }
            return Promise.resolve();
        }

        resume() {
            if (this.stateValue === "suspended") {
                this.paused += context.currentTime - this.pausedAt;
                this.output.gain.value = 1;
                this.change("running");
                // Not from inside the call: the runtime resumes while it is busy itself.
                queueMicrotask(() => {
                    const held = this.held;
                    this.held = [];
                    for (const [handler, event] of held)
                        this.ended(handler, event);
                });
            }
            return Promise.resolve();
        }

        close() {
            if (this.stateValue !== "closed") {
                shares.delete(this);
                this.change("closed");
                this.held = [];
                this.output.disconnect();
                // The runtime's end handler holds its own buffer, which holds the handler: a
                // cycle through the page that it never breaks, and that keeps both, with the
                // buffer's samples, in the runtime's memory for as long as the page lives. Once
                // the runtime is out of its call, the handler is let go: the last reference
                // that page script has to it, which the runtime's bindings count.
                const handlers = [...this.handlers];
                this.handlers.clear();
                queueMicrotask(() => {
                    for (const handler of handlers) {
                        if (typeof handler._wbg_cb_unref === "function")
                            handler._wbg_cb_unref();
                    }
                });
            }
            return Promise.resolve();
        }
    }

    window.AudioContext = AudioShare;
    if (window.webkitAudioContext)
        window.webkitAudioContext = AudioShare;
})();
