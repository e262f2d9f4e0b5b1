"use strict";
// Fetches and compiles the runtime's build named in the message, on a thread of its own: the
// page's own thread is busy loading the runtime's script meanwhile. Answers with the compiled
// module, or null.
onmessage = ({ data: url }) => {
    const xhr = new XMLHttpRequest();
    xhr.open("GET", url);
    xhr.responseType = "arraybuffer";
    xhr.onload = () => {
        if (xhr.status !== 200 && xhr.status !== 0)
            return postMessage(null);
        WebAssembly.compile(xhr.response).then((module) => postMessage(module), () => postMessage(null));
    };
    xhr.onerror = () => postMessage(null);
    xhr.send();
};
