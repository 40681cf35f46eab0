// Prints, as one JSON object, the Basic Multilingual Plane part of the
// properties the Unicode table generator needs, read from an installed
// @unicode/unicode-<version> package. Usage: node unicode11_dump.mjs <package dir>
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const dir = process.argv[2];
const load = async (rel) => (await import(pathToFileURL(path.join(dir, rel)).href)).default;
const bmp = (m) => Object.fromEntries([...m].filter(([cp]) => cp <= 0xFFFF));

const pkg = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
const mirror = new Map([...(await load('Bidi_Mirroring_Glyph/index.mjs'))]
  .map(([cp, s]) => [cp, typeof s === 'string' ? s.codePointAt(0) : s]));
const joining = {};
for (const t of ['Dual_Joining', 'Join_Causing', 'Left_Joining', 'Non_Joining', 'Right_Joining', 'Transparent'])
  joining[t] = (await load(`Joining_Type/${t}/code-points.mjs`)).filter((cp) => cp <= 0xFFFF);

console.log(JSON.stringify({
  package: `${pkg.name}@${pkg.version}`,
  general_category: bmp(await load('General_Category/index.mjs')),
  bidi_class: bmp(await load('Bidi_Class/index.mjs')),
  lowercase: bmp(await load('Simple_Case_Mapping/Lowercase/code-points.mjs')),
  mirror: bmp(mirror),
  bracket_open: (await load('Bidi_Paired_Bracket_Type/Open/code-points.mjs')).filter((cp) => cp <= 0xFFFF),
  bracket_close: (await load('Bidi_Paired_Bracket_Type/Close/code-points.mjs')).filter((cp) => cp <= 0xFFFF),
  joining,
}));
