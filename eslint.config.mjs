// The page's scripts (player/page/ and each concern's page/), checked by the CTest test
// "jslint": plain browser scripts that share the page's globals through window, and one worker;
// their tests (*.test.js, tests/page/) run in node.
import js from "@eslint/js";
import globals from "globals";

export default [
    js.configs.recommended,
    {
        files: ["player/page/**/*.js", "localconnection/page/**/*.js", "sharedobjects/page/**/*.js",
                "tests/page/**/*.js"],
        languageOptions: {
            ecmaVersion: 2022,
            sourceType: "script",
            globals: { ...globals.browser },
        },
        rules: {
            "no-unused-vars": ["error", { args: "none", caughtErrors: "none" }],
            "no-shadow": "error",
            "no-var": "error",
            "prefer-const": "error",
            eqeqeq: "error",
            strict: ["error", "global"],
        },
    },
    {
        // The engine's channel to the program, in the bridge's own script world.
        files: ["player/page/bridge.js"],
        languageOptions: { globals: { QWebChannel: "readonly", qt: "readonly" } },
    },
    {
        files: ["player/page/wasm-worker.js"],
        languageOptions: { globals: { ...globals.worker } },
    },
    {
        files: ["**/*.test.js", "tests/page/**/*.js"],
        languageOptions: { sourceType: "commonjs", globals: { ...globals.node } },
    },
];
