"use strict";
// Runs in a script world of its own, where the page's script (and so a movie) cannot reach
// the channel to the shell. Forwards the stage's events, strings only.
(() => {
    let shell = null;
    const waiting = [];
    const forward = (method, detail) => {
        if (shell)
            shell[method](...detail);
        else
            waiting.push([method, detail]);
    };
    document.addEventListener("quellara-command", (event) => {
        const [id, generation, command, args] = event.detail;
        forward("command", [Number(id), Number(generation), String(command), String(args)]);
    });
    document.addEventListener("quellara-panic", (event) => {
        const [id, generation] = event.detail;
        forward("panicked", [Number(id), Number(generation)]);
    });
    document.addEventListener("quellara-started", (event) => {
        const [id, generation] = event.detail;
        forward("started", [Number(id), Number(generation)]);
    });
    document.addEventListener("quellara-ended", () => forward("ended", []));
    new QWebChannel(qt.webChannelTransport, (channel) => {
        shell = channel.objects.stage;
        for (const [method, detail] of waiting.splice(0))
            shell[method](...detail);
        shell.ready();
    });
})();
