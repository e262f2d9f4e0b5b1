"use strict";
// Drawing for the page's players: a movie's frame reaches the screen only when it differs from
// the one already there. Drawing in software, the runtime paints every frame of every movie
// again in full, many times a second, even when nothing in it moved, and every painted canvas
// makes the engine compose and show the whole page again. So what the runtime draws on a
// player's canvas is noted as it comes and carried out once the runtime's turn is over, unless
// it is the very drawing the canvas shows already: the same calls with the same arguments, and
// the same things drawn with (a picture drawn from another canvas counts with its changes; a
// path or gradient made anew for a frame counts by how it was made). A drawing of the whole
// canvas that nobody can see (its player hidden, or outside the window) is kept, not carried
// out, until the canvas comes into sight or something reads it or what it draws with changes:
// the movie goes on, and a later drawing of the whole canvas replaces the kept one.
(() => {
    const Context = CanvasRenderingContext2D.prototype;
    const Canvas = HTMLCanvasElement.prototype;
    const Path = window.Path2D;
    const getContext = Canvas.getContext;

    const frames = new WeakMap(); // a player's canvas -> its Frame
    const changes = new WeakMap(); // any other canvas, or a pattern -> how often it changed
    const made = new WeakMap(); // a path or gradient -> how it was made, while that is short
    const owners = new WeakMap(); // a pattern made by a player's context -> its Frame
    const pending = new Set(); // Frames with drawing not carried out yet
    const holding = new Set(); // Frames keeping a drawing out of sight
    const longest = 1024; // keys of how a path was made, past which it is known by itself
    const straightAfter = 60; // drawings, each differing from the one before
    const straightFor = 1000; // milliseconds

    // What a drawing's argument counts as: equal keys, equal drawing.
    function keyOf(value) {
        if (value === null || typeof value !== "object")
            return value;
        if (value instanceof HTMLCanvasElement || value instanceof CanvasPattern)
            return [value, changes.get(value) ?? 0];
        if (value instanceof Path || value instanceof CanvasGradient)
            return made.get(value) ?? value;
        if (value instanceof DOMMatrixReadOnly)
            return Array.from(value.toFloat64Array());
        if (Array.isArray(value))
            return value.map(keyOf);
        if (value instanceof HTMLVideoElement)
            return {}; // shows something else every time
        return value;
    }

    function same(a, b) {
        if (a === b || (Number.isNaN(a) && Number.isNaN(b)))
            return true;
        if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length)
            return false;
        for (let i = 0; i < a.length; ++i) {
            if (!same(a[i], b[i]))
                return false;
        }
        return true;
    }

    // A canvas other than a player's, or a pattern, is about to change: drawing noted or kept
    // from it is carried out first, as it was when it was noted.
    function changing(thing) {
        if (pending.size) {
            for (const frame of [...pending])
                frame.carryOutNow();
        }
        for (const frame of [...holding]) {
            if (frame.uses.has(thing))
                frame.release();
        }
        changes.set(thing, (changes.get(thing) ?? 0) + 1);
    }

    function carryOut(calls) {
        for (const [target, run, args] of calls) {
            try {
                Reflect.apply(run, target, args);
            } catch (error) {
                // As when it was asked for: that call draws nothing, the others do.
                window.stageCaught("drawing", error);
            }
        }
    }

    const schedule = window.stageSchedule;
    const painted = new WeakSet(); // players' canvases that show a frame of their movie
    const unseen = schedule.unseen;

    // Kept drawings are carried out once their canvas may have come into sight: a player shown,
    // moved or removed, the window resized or scrolled.
    function look() {
        for (const frame of [...holding]) {
            if (!unseen(frame.canvas))
                frame.release();
        }
    }
    schedule.whenLaidOut(look);
    schedule.whenWindowSeen(look);

    class Frame {
        constructor(canvas, context) {
            this.canvas = canvas;
            this.context = context;
            this.calls = []; // [target, function, arguments] not carried out yet
            this.keys = []; // what each of those counts as
            this.shown = null; // the keys of the drawing the canvas shows, when that is known
            this.torn = false; // part of this turn's drawing was carried out already
            this.held = null; // a drawing of the whole canvas kept while it is out of sight
            this.uses = null; // the canvases and patterns that drawing draws with
            this.changing = 0; // how many drawings in a row differed from the one before
            this.straightUntil = 0; // till when drawing goes to the canvas as it comes
            this.decided = false; // this turn's drawing goes straight
            this.clearedAt = -Infinity; // when the canvas was last resized, which clears it
        }

        // Whether drawing goes to the canvas as it comes, without being noted: for a while, once
        // every drawing for a second differed from the one before, as in an animation, where
        // noting would only cost. Afterwards, noting tells whether it still changes. Decided
        // once a turn, at its first drawing call.
        straight() {
            if (!this.straightUntil)
                return false;
            if (this.decided)
                return true;
            if (performance.now() >= this.straightUntil) {
                // Two drawings noted tell: the second against the first.
                this.straightUntil = 0;
                this.changing = straightAfter - 2;
                return false;
            }
            this.decided = true;
            queueMicrotask(() => {
                this.decided = false;
            });
            schedule.drawing(this.canvas);
            schedule.changed(this.canvas);
            return true;
        }

        note(target, run, args, key) {
            if (!this.calls.length) {
                pending.add(this);
                schedule.drawing(this.canvas);
                queueMicrotask(() => this.drawAtTurnEnd());
            }
            this.calls.push([target, run, args]);
            this.keys.push(key);
        }

        // At the end of a turn, what was noted is carried out only if it differs from what the
        // canvas shows, and if it paints all of the canvas; kept while nobody can see the canvas.
        drawAtTurnEnd() {
            this.draw(true);
        }

        // Before anything else reads or changes the canvas: what was noted, and a kept drawing
        // too, is carried out now.
        carryOutNow() {
            this.draw(false);
        }

        // Carries out what was noted, at the end of a turn (whole) or now.
        draw(whole) {
            pending.delete(this);
            const calls = this.calls;
            const keys = this.keys;
            if (!calls.length) {
                this.release();
                return;
            }
            this.calls = [];
            this.keys = [];
            const known = whole && !this.torn && this.coversAll(keys);
            if (known && same(keys, this.shown)) {
                this.changing = 0;
                return;
            }
            const hidden = known && unseen(this.canvas);
            if (known && !hidden && ++this.changing >= straightAfter)
                this.straightUntil = performance.now() + straightFor;
            this.shown = known && !this.straightUntil ? keys : null;
            this.torn = !whole;
            schedule.changed(this.canvas);
            if (hidden) {
                this.hold(calls, keys);
                return;
            }
            if (known)
                this.forget();
            else
                this.release();
            carryOut(calls);
            painted.add(this.canvas);
        }

        hold(calls, keys) {
            if (!this.held)
                holding.add(this);
            this.held = calls;
            this.uses = new Set();
            for (const key of keys) {
                for (const part of key) {
                    if (Array.isArray(part) && typeof part[0] === "object")
                        this.uses.add(part[0]); // a canvas or a pattern drawn with
                    else if (part instanceof CanvasPattern)
                        this.uses.add(part); // a pattern placed in this drawing
                }
            }
        }

        release() {
            const calls = this.held;
            if (!calls)
                return;
            this.forget();
            carryOut(calls);
            painted.add(this.canvas);
        }

        forget() {
            this.held = null;
            this.uses = null;
            holding.delete(this);
        }

        // A drawing that starts by painting every pixel of the canvas with nothing of what was
        // there before shows the same whatever it is drawn over.
        coversAll(keys) {
            const { width, height } = this.canvas;
            let copying = false;
            for (let i = 0; i < Math.min(keys.length, 6); ++i) {
                const [name, x, y, w, h] = keys[i];
                if (name === "globalCompositeOperation")
                    copying = x === "copy";
                if (x === 0 && y === 0 && w === width && h === height
                    && (name === "clearRect" || (name === "fillRect" && copying)))
                    return keys[0][0] === "resetTransform";
            }
            return false;
        }
    }

    // What the runtime gets for a player's canvas context: drawing is noted, anything else is
    // asked of the context once what was noted is carried out.
    const creating = new Set(["createLinearGradient", "createRadialGradient", "createConicGradient",
                              "createImageData"]);
    function frameMethod(frame, name, method) {
        const real = frame.context;
        if (creating.has(name))
            return (...args) => Reflect.apply(method, real, args);
        if (name === "createPattern") {
            return (image, repetition) => {
                frames.get(image)?.carryOutNow();
                const pattern = createPattern(real, method, image, repetition);
                if (pattern)
                    owners.set(pattern, frame);
                return pattern;
            };
        }
        if (typeof name === "string" && Object.hasOwn(Context, name) && drawing(name)) {
            return (...args) => {
                frames.get(args[0])?.release(); // a player's canvas drawn from shows what it keeps
                if (frame.straight())
                    return Reflect.apply(method, real, args);
                frame.note(real, method, args, [name, ...args.map(keyOf)]);
                return undefined;
            };
        }
        return (...args) => {
            frame.carryOutNow();
            return Reflect.apply(method, real, args);
        };
    }

    // A pattern drawn once only is painted as a repeating one of its picture with a transparent
    // pixel around it, clipped to that: the engine makes a "no-repeat" pattern's picture again,
    // with such a border, every time it is drawn, which for a large picture costs many
    // milliseconds a frame. Made once, it shows the same pixels.
    class Bounds {
        constructor(width, height) {
            this.width = width;
            this.height = height;
            this.transform = new DOMMatrix(); // the pattern's, as the runtime set it
            this.path = null;
        }

        // The border's pixel lies just outside the picture's place.
        place(pattern, transform) {
            this.transform = transform ? DOMMatrix.fromMatrix(transform) : new DOMMatrix();
            this.path = null;
            realPatternTransform.call(pattern, this.transform.translate(-1, -1));
        }

        clip() {
            if (!this.path) {
                const rect = new Path();
                rect.rect(-1, -1, this.width + 2, this.height + 2);
                this.path = new Path();
                this.path.addPath(rect, this.transform);
            }
            return this.path;
        }
    }
    const bounds = new WeakMap(); // a pattern painted as a repeating one -> its Bounds

    // The picture with its border, made again only once the picture changed: every pattern of
    // one picture shares it.
    const borderedOf = new WeakMap(); // a picture -> [its changes when copied, the copy]
    function bordered(image) {
        const changed = changes.get(image) ?? 0;
        const known = borderedOf.get(image);
        if (known && known[0] === changed && known[1].width === image.width + 2
            && known[1].height === image.height + 2)
            return known[1];
        const copy = document.createElement("canvas");
        copy.width = image.width + 2;
        copy.height = image.height + 2;
        getContext.call(copy, "2d").drawImage(image, 1, 1);
        if (!frames.has(image)) // a player's canvas changes uncounted
            borderedOf.set(image, [changed, copy]);
        return copy;
    }

    function createPattern(context, create, image, repetition) {
        const sized = image instanceof HTMLCanvasElement || image instanceof ImageBitmap;
        if (repetition !== "no-repeat" || !sized || !(image.width > 0 && image.height > 0))
            return Reflect.apply(create, context, [image, repetition]);
        const pattern = Reflect.apply(create, context, [bordered(image), "repeat"]);
        if (pattern) {
            const box = new Bounds(image.width, image.height);
            bounds.set(pattern, box);
            box.place(pattern, null);
        }
        return pattern;
    }

    // Painting with such a pattern is clipped to its picture, on any canvas.
    const bounded = new Map();
    for (const [name, style] of [["fill", "fillStyle"], ["fillRect", "fillStyle"],
                                 ["stroke", "strokeStyle"], ["strokeRect", "strokeStyle"]]) {
        const paint = Context[name];
        bounded.set(name, function (...args) {
            const box = bounds.get(this[style]);
            if (!box)
                return Reflect.apply(paint, this, args);
            this.save();
            try {
                this.clip(box.clip());
                return Reflect.apply(paint, this, args);
            } finally {
                this.restore();
            }
        });
    }

    // What the runtime gets in place of a canvas's own context: each of its methods is made once,
    // by method(name, function); a property is read once before() has run, and set by set().
    function givenContext(canvas, real, method, before, set) {
        const methods = new Map();
        return new Proxy(real, {
            get(target, name) {
                let wrapped = methods.get(name);
                if (wrapped)
                    return wrapped;
                if (name === "canvas")
                    return canvas;
                const value = bounded.get(name) ?? Reflect.get(Context, name, real);
                if (typeof value !== "function") {
                    before();
                    return value;
                }
                wrapped = method(name, value);
                methods.set(name, wrapped);
                return wrapped;
            },
            set(target, name, value) {
                set(name, value);
                return true;
            },
        });
    }

    // The context's own setters, by property: what setting one on a player's context notes.
    const setters = new Map(Object.entries(Object.getOwnPropertyDescriptors(Context))
                                .filter(([, descriptor]) => descriptor.set)
                                .map(([name, descriptor]) => [name, descriptor.set]));

    function frameContext(frame) {
        const real = frame.context;
        return givenContext(frame.canvas, real, (name, method) => frameMethod(frame, name, method),
                            () => frame.carryOutNow(), (name, value) => {
                                const set = setters.get(name);
                                if (set && frame.straight()) {
                                    set.call(real, value);
                                } else if (set) {
                                    frame.note(real, set, [value], [name, keyOf(value)]);
                                } else {
                                    frame.carryOutNow();
                                    real[name] = value;
                                }
                            });
    }

    function drawing(name) {
        return !name.startsWith("get") && !name.startsWith("is") && name !== "measureText"
            && !creating.has(name) && name !== "createPattern";
    }

    // What the runtime gets for any other canvas's context: its changes are counted, so that a
    // frame drawing from it counts as another once it changed.
    function countedContext(canvas, real) {
        const counted = (name, method) => {
            const draws = typeof name === "string" && drawing(name);
            if (name === "createPattern")
                return (image, repetition) => createPattern(real, method, image, repetition);
            return (...args) => {
                frames.get(args[0])?.release(); // a player's canvas drawn from shows what it keeps
                if (draws)
                    changing(canvas);
                return Reflect.apply(method, real, args);
            };
        };
        return givenContext(canvas, real, counted, () => {}, (name, value) => {
            changing(canvas);
            real[name] = value;
        });
    }

    const contexts = new WeakMap(); // canvas -> what the runtime was given for its context
    Canvas.getContext = function (type, options) {
        // A player's canvas goes to the screen as it is, as a GPU's would, rather than being
        // copied into the page's tiles first every time it changes.
        const players = options !== undefined && type === "2d";
        const real = getContext.call(this, type, players ? { ...options, desynchronized: true }
                                                          : options);
        if (!(real instanceof CanvasRenderingContext2D))
            return real;
        let given = contexts.get(this);
        if (!given) {
            // The runtime asks for its players' canvases with options, and for others without.
            if (players) {
                const frame = new Frame(this, real);
                frames.set(this, frame);
                given = frameContext(frame);
            } else {
                given = countedContext(this, real);
            }
            contexts.set(this, given);
        }
        return given;
    };

    // Resizing a canvas clears it.
    for (const name of ["width", "height"]) {
        const { get, set } = Object.getOwnPropertyDescriptor(Canvas, name);
        Object.defineProperty(Canvas, name, {
            configurable: true,
            enumerable: true,
            get,
            set(value) {
                const frame = frames.get(this);
                if (frame) {
                    frame.carryOutNow();
                    frame.shown = null;
                    frame.clearedAt = performance.now();
                } else {
                    changing(this);
                }
                set.call(this, value);
            },
        });
    }
    for (const name of ["toDataURL", "toBlob"]) {
        const real = Canvas[name];
        Canvas[name] = function (...args) {
            frames.get(this)?.carryOutNow();
            return Reflect.apply(real, this, args);
        };
    }

    // Paths made for one frame only, from paths that are kept, are known by how they were made.
    window.Path2D = class extends Path {
        constructor(...args) {
            super(...args);
            if (!args.length)
                made.set(this, []);
        }
    };
    for (const name of ["addPath", "moveTo", "lineTo", "closePath", "bezierCurveTo",
                        "quadraticCurveTo", "arc", "arcTo", "ellipse", "rect", "roundRect"]) {
        const real = Path.prototype[name];
        if (!real)
            continue;
        Path.prototype[name] = function (...args) {
            const how = made.get(this);
            if (how) {
                how.push(name, ...args.map(keyOf));
                if (how.length > longest)
                    made.delete(this);
            }
            return Reflect.apply(real, this, args);
        };
    }

    for (const name of ["createLinearGradient", "createRadialGradient", "createConicGradient"]) {
        const real = Context[name];
        if (!real)
            continue;
        Context[name] = function (...args) {
            const gradient = Reflect.apply(real, this, args);
            made.set(gradient, [name, ...args]);
            return gradient;
        };
    }
    const addColorStop = CanvasGradient.prototype.addColorStop;
    CanvasGradient.prototype.addColorStop = function (offset, colour) {
        made.get(this)?.push(offset, String(colour));
        return addColorStop.call(this, offset, colour);
    };

    // A pattern's placing, and a player's colour filter, change between the calls of a frame:
    // noted with that frame's drawing, or counted as a change when none is being noted.
    const realPatternTransform = CanvasPattern.prototype.setTransform;
    function setPatternTransform(transform) {
        const box = bounds.get(this);
        if (box)
            box.place(this, transform);
        else
            realPatternTransform.call(this, transform);
    }
    CanvasPattern.prototype.setTransform = function (transform) {
        const frame = owners.get(this);
        if (frame && pending.has(frame)) {
            frame.note(this, setPatternTransform, [transform], ["pattern", this, keyOf(transform)]);
            return;
        }
        changing(this);
        setPatternTransform.call(this, transform);
    };
    const setAttribute = Element.prototype.setAttribute;
    SVGFEColorMatrixElement.prototype.setAttribute = function (name, value) {
        const frame = frames.get(this.parentNode?.parentNode?.parentNode);
        if (frame && pending.has(frame)) {
            frame.note(this, setAttribute, [name, value], ["filter", this, name, String(value)]);
            return;
        }
        if (frame) {
            frame.release();
            frame.shown = null;
        }
        setAttribute.call(this, name, value);
    };

    // The runtime makes a matrix of every shape it draws, from a Float64Array of its six
    // numbers. The engine's constructor reads such an array as a sequence, number by number,
    // several times slower than fromFloat64Array, which makes the very same matrix; anything
    // else is made as the engine makes it.
    const Matrix = window.DOMMatrix;
    const fromFloat64Array = Matrix.fromFloat64Array;
    const FastMatrix = function DOMMatrix(...args) {
        if (new.target === FastMatrix && args.length === 1 && args[0] instanceof Float64Array
            && (args[0].length === 6 || args[0].length === 16))
            return Reflect.apply(fromFloat64Array, Matrix, args);
        if (!new.target)
            return Reflect.apply(Matrix, this, args); // throws, as the engine's does
        return Reflect.construct(Matrix, args, new.target === FastMatrix ? Matrix : new.target);
    };
    FastMatrix.prototype = Matrix.prototype;
    Object.setPrototypeOf(FastMatrix, Matrix); // its static methods
    Object.defineProperty(Matrix.prototype, "constructor", { value: FastMatrix });
    Object.defineProperty(window, "DOMMatrix", { value: FastMatrix });

    window.stageCanvas = Object.freeze({
        // Whether the canvas is a player's that draws in 2D here, and whether it shows a frame.
        drawsHere: (canvas) => frames.has(canvas),
        painted: (canvas) => painted.has(canvas),
        // When a player's canvas was last cleared by a change of its size (what it draws next
        // may take a refresh or two more to reach the screen).
        clearedAt: (canvas) => frames.get(canvas)?.clearedAt ?? -Infinity,
    });
})();
