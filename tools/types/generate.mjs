#!/usr/bin/env node
// TypeScript declarations of every line the programs write and every line
// a host writes to them, made from the JSON Schemas in docs/schema/ by
// json-schema-to-typescript (package.json pins it), never by hand.
//
//   node tools/types/generate.mjs [OUT]     (default: standard output)
//
// Each schema's title names its type (DeckwatchHello, DeckthreadsResult,
// ...), and DeckSchemas maps each schema file's name to its type; the
// scenario and dump schemas, of the simulated desktop's files rather than
// of a line, are left out (the generator cannot follow their recursive
// trees). The
// schemas say a few things the generator reads otherwise than a host
// means them, so each is given to it in the form it reads right (the
// schemas themselves are left as they are):
// - a value that may be any JSON value ("id") is `unknown`, where the
//   generator would make an object of it;
// - a $ref with a description beside it is the referenced type itself, so
//   that every frame is one Frame;
// - a line whose kind "t" picks its schema (deckwatch-message) is the union
//   of those schemas. A later release may add a kind: a host ignores a
//   line whose "t" it does not know, as docs/protocol.md says.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { compile } from "json-schema-to-typescript";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const schemaDir = path.join(root, "docs", "schema");
const ANNOTATIONS = new Set(["description", "title", "examples", "$comment"]);
const SHAPING = ["type", "$ref", "const", "enum", "anyOf", "oneOf", "allOf", "not", "properties", "items", "if"];

// A dispatch on "t": allOf [{if: {properties: {t: {const}}}, then: {$ref}}].
function dispatch(schema) {
  const branches = schema.allOf;
  if (!Array.isArray(branches) || branches.length === 0) return null;
  const refs = branches.map((b) => b.if?.properties?.t?.const !== undefined && b.then?.$ref);
  return refs.every(Boolean) ? refs : null;
}

function forTypes(schema) {
  if (Array.isArray(schema)) return schema.map(forTypes);
  if (schema === null || typeof schema !== "object") return schema;
  const refs = dispatch(schema);
  if (refs) {
    return { title: schema.title, description: schema.description, anyOf: refs.map(($ref) => ({ $ref })) };
  }
  if (schema.$ref && Object.keys(schema).every((k) => k === "$ref" || ANNOTATIONS.has(k))) {
    return { $ref: schema.$ref };
  }
  if (!SHAPING.some((k) => k in schema) && Object.keys(schema).every((k) => ANNOTATIONS.has(k))) {
    return { tsType: "unknown", description: schema.description };
  }
  const out = {};
  for (const [k, v] of Object.entries(schema)) {
    out[k] = k === "const" || k === "enum" || k === "examples" ? v : forTypes(v);
  }
  return out;
}

const names = fs
  .readdirSync(schemaDir)
  .filter((n) => n.endsWith(".schema.json") && n !== "scenario.schema.json" && n !== "dump.schema.json")
  .sort();
const work = fs.mkdtempSync(path.join(fs.realpathSync(process.env.TMPDIR || "/tmp"), "deck-types-"));
try {
  for (const name of names) {
    const schema = JSON.parse(fs.readFileSync(path.join(schemaDir, name), "utf8"));
    fs.writeFileSync(path.join(work, name), JSON.stringify(forTypes(schema)));
  }
  const index = {
    title: "Deck schemas",
    description: "The type of each schema of docs/schema/, by its file name: DeckSchemas[\"track\"] is a track line.",
    type: "object",
    additionalProperties: false,
    required: names.map((n) => n.replace(".schema.json", "")),
    properties: Object.fromEntries(names.map((n) => [n.replace(".schema.json", ""), { $ref: n }])),
  };
  const declarations = await compile(index, "DeckSchemas", {
    cwd: work,
    bannerComment:
      "/* The lines of deckwatch, deckthreads and deckscript, and what a host writes to them: made from\n" +
      " * docs/schema/ by tools/types/generate.mjs (json-schema-to-typescript). Do not edit. */",
    additionalProperties: true,
    unknownAny: true,
    // Every $ref is to a file of the folder: nothing is fetched.
    $refOptions: { resolve: { http: false } },
  });
  const out = process.argv[2];
  if (out) fs.writeFileSync(out, declarations);
  else process.stdout.write(declarations);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
