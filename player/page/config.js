"use strict";
// The runtime's page-wide settings, read when it loads: no scanning of the page for embeds.
window.RufflePlayer = { config: { polyfills: false, logLevel: "error" } };
// No gamepad moves anything in these movies (the runtime maps none of its buttons to keys), and
// asking the engine for gamepads on every frame keeps a polling thread of its busy.
Object.defineProperty(Navigator.prototype, "getGamepads", { value: () => [], configurable: true });
