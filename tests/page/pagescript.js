"use strict";
// Loads page scripts into this process as the stage's page loads them: after the program's own
// stage facts (printed by print_stage_facts, named by STAGE_FACTS_TOOL), with window as the
// page's global object of its own.
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const root = path.join(__dirname, "..", "..");

function run(source, filename) {
    vm.runInThisContext(source, { filename });
}

// Returns window, holding what the scripts made, with whatever else the page would give them.
function loadPage(files, given = {}) {
    const tool = process.env.STAGE_FACTS_TOOL;
    if (!tool)
        throw new Error("STAGE_FACTS_TOOL names no program that prints the stage's facts");
    globalThis.window = { ...given };
    run(execFileSync(tool, { encoding: "utf8" }), "stage-facts.js");
    for (const file of files)
        run(fs.readFileSync(path.join(root, file), "utf8"), file);
    return globalThis.window;
}

module.exports = { loadPage };
