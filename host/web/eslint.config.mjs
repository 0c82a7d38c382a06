// ESLint's recommended rules on the tree's JavaScript: the page's modules
// and workers, and the Node.js scripts of its checks and benchmark.
// scripts/lint runs it from the page's npm folder, where its packages are.
import js from "@eslint/js";
import globals from "globals";

export default [
  js.configs.recommended,
  {
    files: ["host/web/*.js"],
    languageOptions: { sourceType: "module", globals: globals.browser },
  },
  {
    files: ["host/web/audio.js"],
    languageOptions: { globals: { ...globals.audioWorklet } },
  },
  {
    files: ["host/web/record.js"],
    languageOptions: { sourceType: "script", globals: globals.worker },
  },
  {
    files: ["host/web/film.js", "host/web/synth.js"],
    languageOptions: { globals: { ...globals.browser, ...globals.worker } },
  },
  {
    files: ["host/web/service_worker.js"],
    languageOptions: { sourceType: "script", globals: globals.serviceworker },
  },
  {
    files: ["**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
