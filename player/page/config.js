"use strict";
// The runtime's page-wide settings, read when it loads: no scanning of the page for embeds.
window.RufflePlayer = { config: { polyfills: false, logLevel: "error" } };
