"use strict";
// Runs in a script world of its own, where the page's script (and so a movie) cannot reach
// the channel to the shell; the stage's facts are there too. Forwards the stage's events to
// the bridge's slots of the same names, strings and numbers only.
(() => {
    const facts = window.stageFacts;
    const said = facts.said;
    // Each event's values, as its slot takes them.
    const values = {
        [said.command]: [Number, Number, String, String],
        [said.panicked]: [Number, Number, String, Boolean],
        [said.started]: [Number, Number],
        [said.ended]: [],
    };
    let shell = null;
    const waiting = [];
    const forward = (slot, detail) => {
        if (shell)
            shell[slot](...detail);
        else
            waiting.push([slot, detail]);
    };
    for (const [slot, types] of Object.entries(values)) {
        document.addEventListener(facts.eventPrefix + slot, (event) => {
            const detail = Array.isArray(event.detail) ? event.detail : [];
            forward(slot, types.map((type, i) => type(detail[i])));
        });
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
        shell = channel.objects.stage;
        for (const slot of Object.values(said)) {
            if (typeof shell[slot] !== "function")
                throw new Error("The shell has no slot " + slot);
        }
        for (const [slot, detail] of waiting.splice(0))
            shell[slot](...detail);
        shell[said.ready]();
    });
})();
