"use strict";
// What the page's handlers catch and go on from (a movie that fails to load, a movie's callback
// that throws, a drawing call that fails) goes unsaid, as a player says nothing of it; a build
// made to speak (QUELLARA_PAGE_CONSOLE) says it on the program's standard error.
window.stageCaught = Object.freeze((where, error) => {
    if (window.stageFacts.pageConsole)
        console.error(where + ": " + (error?.stack ?? String(error)));
});
