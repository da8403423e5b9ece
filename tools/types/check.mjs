#!/usr/bin/env node
// Type-checks recorded lines against the TypeScript declarations that
// generate.mjs makes, with tsc (package.json pins it), as a host written in
// TypeScript would read them.
//
//   node tools/types/check.mjs WORK_DIR LINES...
//
// LINES are .jsonl files, or folders of them, named as tools/check-protocol
// takes them (each name starts with the program that wrote the lines:
// deckwatch, deckthreads, deckscript, or diag for a diagnostics file). Of
// every kind of line (the program, its "t", "kind", "code" or "event", and
// the set of keys it holds) a few are kept, and each is written into
// WORK_DIR/lines.ts as a value of its program's type: DeckwatchLine,
// DeckthreadsResult, DeckscriptReply, DiagnosticsLine. The file also holds
// lines that must not type-check (each marked @ts-expect-error), so that
// declarations that took anything would fail too.
import fs from "node:fs";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const TYPES = { deckwatch: "DeckwatchLine", deckthreads: "DeckthreadsResult", deckscript: "DeckscriptReply",
  diag: "DiagnosticsLine" };
const PER_KIND = 3;
// Lines longer than this are kept out: their kind comes in shorter lines too.
const LONGEST = 64 * 1024;

// What tells one kind of line from another: its tag values and the shape of
// its keys (nested objects included; an array by its items' shapes).
function shape(value) {
  if (Array.isArray(value)) return "[" + [...new Set(value.map(shape))].sort().join("|") + "]";
  if (value === null) return "null";
  if (typeof value !== "object") return typeof value;
  return "{" + Object.keys(value).sort().map((k) => k + ":" + shape(value[k])).join(",") + "}";
}

function kindOf(program, value) {
  const tags = ["t", "kind", "code", "event", "ok", "posted"].map((k) => `${k}=${value[k]}`).join(" ");
  // deckscript gives back any id the host wrote: its shape is the host's.
  const { id, ...rest } = value;
  return `${program} ${tags} ${shape(program === "deckscript" ? rest : value)}`;
}

function lineFiles(paths) {
  return paths.flatMap((p) =>
    fs.statSync(p).isDirectory()
      ? fs.readdirSync(p).filter((n) => n.endsWith(".jsonl")).sort().map((n) => path.join(p, n))
      : [p]);
}

const [work, ...inputs] = process.argv.slice(2);
if (!work || inputs.length === 0) {
  console.error("usage: check.mjs WORK_DIR LINES...");
  process.exit(2);
}
const kept = new Map(); // kind -> lines
let read = 0;
for (const file of lineFiles(inputs)) {
  const program = path.basename(file).split(/[.-]/)[0];
  if (!(program in TYPES)) continue;
  for (const text of fs.readFileSync(file, "utf8").split("\n")) {
    if (!text || text.length > LONGEST) continue;
    let value;
    try {
      value = JSON.parse(text);
    } catch {
      continue; // tools/check-protocol reports it
    }
    read++;
    const kind = kindOf(program, value);
    const lines = kept.get(kind) ?? [];
    if (lines.length < PER_KIND && !lines.includes(text)) lines.push(text);
    kept.set(kind, lines);
  }
}
if (kept.size === 0) {
  console.log("types: no lines were collected (no process test ran)");
  process.exit(0);
}

const byProgram = Object.fromEntries(Object.keys(TYPES).map((p) => [p, []]));
for (const [kind, lines] of [...kept].sort(([a], [b]) => (a < b ? -1 : 1))) {
  byProgram[kind.split(" ")[0]].push(...lines);
}
// Lines the declarations must refuse: a wrong type, a missing key, a wrong
// tag. Each is a host's mistake that a type checker exists to catch.
const refused = [
  ["DeckwatchHello", '{"at":"soon","keys":true,"platform":"sim","protocol":2,"t":"hello","trusted":true,"version":"0"}'],
  ["DeckwatchTrack", '{"at":1.0,"bundleId":null,"buttons":0,"downs":0,"hidden":false,"pid":null,"t":"track","windows":[]}'],
  ["DeckthreadsResult", '{"platform":"sim","posted":"yes","protocol":2,"version":"0"}'],
  ["DiagnosticsLine", '{"at":1.0,"event":"started","pid":"1","program":"deckwatch"}'],
];
const types = [...new Set([...Object.values(TYPES), ...refused.map(([t]) => t)])].sort();
let source = `import type { ${types.join(", ")} } from "./deck-protocol";\n\n`;
for (const [program, type] of Object.entries(TYPES)) {
  source += `export const ${program}: ${type}[] = [\n${byProgram[program].map((l) => `  ${l},\n`).join("")}];\n\n`;
}
refused.forEach(([type, line], n) => {
  source += `// @ts-expect-error: the line is not a ${type}\nexport const refused${n}: ${type} = ${line};\n`;
});
fs.mkdirSync(work, { recursive: true });
fs.writeFileSync(path.join(work, "lines.ts"), source);
execFileSync(process.execPath, [path.join(root, "tools", "types", "generate.mjs"), path.join(work, "deck-protocol.d.ts")],
  { stdio: "inherit" });
const tsc = path.join(root, "node_modules", "typescript", "bin", "tsc");
if (!fs.existsSync(tsc)) {
  console.error("types: no TypeScript compiler: run `make npm-deps` (npm ci) first");
  process.exit(1);
}
const kinds = Object.entries(byProgram).map(([p, l]) => `${l.length} ${p}`).join(", ");
try {
  execFileSync(process.execPath, [tsc, "--strict", "--noEmit", "--target", "es2020", "--module", "es2020",
    "--moduleResolution", "bundler", path.join(work, "lines.ts")], { stdio: "inherit" });
} catch {
  console.error(`types: ${path.join(work, "lines.ts")} does not type-check (lines kept: ${kinds})`);
  process.exit(1);
}
console.log(`types: of ${read} lines, ${kept.size} kinds type-check (${kinds} lines), and ${refused.length} wrong ones do not`);
