"use strict";
// The runtime's WebAssembly compiles as the page starts, on a worker (wasm-worker.js), while the
// runtime's script still loads and long before the first movie makes the runtime ask for it.
// When it asks for that build, it gets the compiled module instead of compiling it again. The
// server names the build (runtime-build.js): the one the runtime picks on an engine with all of
// WebAssembly's extensions. Where this engine cannot compile it, or the runtime asks for its
// other build, the runtime fetches and compiles what it picked as it would without this.
(() => {
    const build = window.stageRuntimeBuild;
    delete window.stageRuntimeBuild;
    if (!build)
        return;
    const url = new URL(build, document.baseURI).href;
    const realFetch = window.fetch;
    const compiled = new Promise((resolve, reject) => {
        const worker = new Worker("wasm-worker.js");
        worker.onmessage = ({ data: module }) => {
            worker.terminate();
            if (module instanceof WebAssembly.Module)
                resolve(module);
            else
                reject(new TypeError("the runtime's build did not compile"));
        };
        worker.onerror = (error) => {
            worker.terminate();
            reject(error);
        };
        worker.postMessage(url);
    });
    compiled.catch(() => {});

    const realInstantiate = WebAssembly.instantiateStreaming;
    let handed = null; // the module the runtime is about to instantiate

    window.fetch = function (input, init) {
        const asked = new URL(input instanceof Request ? input.url : String(input), document.baseURI);
        if (asked.href !== url)
            return realFetch.call(this, input, init);
        // Its answer carries nothing: the runtime copies what it fetched on to instantiating,
        // where the compiled module is waiting.
        return compiled.then(
            (module) => {
                handed = module;
                return new Response(new Uint8Array(0), { headers: { "Content-Type": "application/wasm" } });
            },
            () => realFetch.call(this, input, init));
    };

    WebAssembly.instantiateStreaming = async function (source, imports) {
        const module = handed;
        if (!module)
            return realInstantiate.call(this, source, imports);
        handed = null;
        await source;
        return { module, instance: await WebAssembly.instantiate(module, imports) };
    };
})();
