"use strict";
// This engine's fetch() does not support custom schemes, XMLHttpRequest does: answer fetches
// of our own scheme with XMLHttpRequest so that the runtime can load its WebAssembly.
(() => {
    const realFetch = window.fetch.bind(window);
    window.fetch = (input, init) => {
        const url = new URL(input instanceof Request ? input.url : String(input), document.baseURI);
        if (url.protocol !== location.protocol)
            return realFetch(input, init);
        return new Promise((resolve, reject) => {
            const xhr = new XMLHttpRequest();
            xhr.open("GET", url.href);
            xhr.responseType = "arraybuffer";
            xhr.onload = () => {
                const type = xhr.getResponseHeader("Content-Type") || "application/octet-stream";
                resolve(new Response(xhr.response, {
                    status: xhr.status || 200,
                    headers: { "Content-Type": type },
                }));
            };
            xhr.onerror = () => reject(new TypeError("Failed to fetch " + url.href));
            xhr.send();
        });
    };
})();
