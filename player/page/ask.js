"use strict";
// What the page must hear from the shell before it goes on (a movie's flush is on disk, or it
// failed; the names a starting movie must know): asked through the page's one synchronous way
// out, a prompt, which the shell answers at once (StagePage::javaScriptPrompt). Null when the
// shell gave no answer.
(() => {
    const prompt = window.prompt.bind(window);
    Object.defineProperty(window, "stageAsk", { value: Object.freeze((kind, data) => prompt(kind, data)) });
})();
