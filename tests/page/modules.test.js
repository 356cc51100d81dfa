// The page's modules own their state. A module exports no variable binding (`export let`, `export var`,
// or such a name in an `export { … }` list): imports are read-only bindings, and the build's bundler
// refuses an assignment to one, so no module can assign another's variable. Nor does a module write
// into the objects it imports (`shared.recipe.push(…)`, `burn.rows = …`): what another view or the
// store owns changes through the owner's functions. Each top-level name is declared by one module, so
// the bundle keeps every name as written (the page tests reach the modules' state by those names).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

const SRC = path.join(process.env.OMBREL_UI_DIR ?? '', 'src');

const NAME = '[A-Za-z_$][\\w$]*';
const MUTATORS = 'push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin|set|delete|clear|add';

// Comments and the text of strings are blanked, so only code is looked at (line breaks stay).
function codeOnly(text) {
  return text.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g, (match) =>
    /^['"`]/.test(match) ? `${match[0]}${match.slice(1, -1).replace(/[^\n]/g, ' ')}${match.at(-1)}` : match.replace(/[^\n]/g, ' '),
  );
}

// The names a module exports as variables.
export function variableExports(text) {
  const code = codeOnly(text);
  const variables = new Set([...code.matchAll(new RegExp(`^(?:let|var)\\s+(${NAME})`, 'gm'))].map((match) => match[1]));
  const found = [...code.matchAll(new RegExp(`^export\\s+(?:let|var)\\s+(${NAME})`, 'gm'))].map((match) => match[1]);
  for (const [, list] of code.matchAll(/^export\s*\{([^}]*)\}/gm)) {
    for (const entry of list.split(',')) {
      const local = entry.trim().split(/\s+as\s+/)[0];
      if (variables.has(local)) found.push(local);
    }
  }
  return found;
}

// Writes into what a module imports: an assignment, increment or delete through an imported name, or a
// call of a mutating method on it or on anything reached from it. Answers "name: line" entries.
export function importWrites(text) {
  const code = codeOnly(text);
  const imported = [];
  for (const [, list] of code.matchAll(/^import\s*\{([^}]*)\}\s*from/gm)) {
    for (const entry of list.split(',')) {
      const local = entry.trim().split(/\s+as\s+/).at(-1);
      if (local) imported.push(local);
    }
  }
  const found = [];
  const lines = code.split('\n');
  for (const name of imported) {
    const reach = `(?<![\\w$.])${name.replace('$', '\\$')}((?:\\.${NAME}|\\[[^\\]\\n]*\\])*)`;
    const patterns = [
      // A declaration of the same name in an inner scope is not a write.
      new RegExp(`(?<!\\b(?:const|let|var)\\s+)${reach}\\s*(?:[-+*/%&|^]|\\*\\*|<<|>>>?|&&|\\|\\||\\?\\?)?=(?!=)`),
      new RegExp(`${reach}\\s*(?:\\+\\+|--)`),
      new RegExp(`(?:\\+\\+|--|\\bdelete\\s+)${reach}`),
      new RegExp(`${reach}\\.(?:${MUTATORS})\\(`),
    ];
    lines.forEach((line, at) => {
      if (patterns.some((pattern) => pattern.test(line))) found.push(`${name}: ${at + 1}`);
    });
  }
  return found;
}

test('the checks find a variable export and a write into an import, and pass over reads', () => {
  const cases = [
    ['export let count = 0;', [], ['count']],
    ['export var count = 0;', [], ['count']],
    ['let count = 0;\nexport { count };', [], ['count']],
    ['let count = 0;\nexport { count as total };', [], ['count']],
    ['const count = 0;\nexport { count };\nexport const LIMIT = 3;\nexport function next() {}', [], []],
    ["// export let old = 1;\nconst text = 'export let x';", [], []],
    ["import { shared } from './store.js';\nshared.recipe = [];", ['shared: 2'], []],
    ["import { shared } from './store.js';\nshared.recipe.push({ index: 1, grams: 0 });", ['shared: 2'], []],
    ["import { burn } from './burn.js';\nburn.rows[0].od = 5;", ['burn: 2'], []],
    ["import { burn } from './burn.js';\nburn.rows[0].od += 5;\nburn.count++;\ndelete burn.fit;", ['burn: 2', 'burn: 3', 'burn: 4'], []],
    ["import { erosiveSets as sets } from './methods.js';\nsets[code] = set;", ['sets: 2'], []],
    ["import { shared } from './store.js';\nfunction part(entry) {\n  const shared = entry.shared;\n}", [], []],
    ["import { pinned } from './properties.js';\npinned.byKey.set('rho_p', 1);", ['pinned: 2'], []],
    [
      "import { shared } from './store.js';\nconst grams = shared.recipe.map((line) => line.grams);\n" +
        'const same = shared.lastResult === null;\nline.grams = shared.recipe.length;\nconst other = { shared: 1 };\nother.shared = 2;',
      [],
      [],
    ],
  ];
  for (const [text, writes, exports] of cases) {
    assert.deepEqual(importWrites(text), writes, text);
    assert.deepEqual(variableExports(text), exports, text);
  }
});

test('no page module exports a variable, writes into what it imports, or declares a name another declares', () => {
  const files = fs.readdirSync(SRC).filter((name) => name.endsWith('.js'));
  assert.ok(files.includes('main.js') && files.includes('store.js'), `modules read from ${SRC}`);
  const owners = new Map();
  const problems = [];
  for (const file of files) {
    const text = fs.readFileSync(path.join(SRC, file), 'utf8');
    for (const name of variableExports(text)) problems.push(`${file} exports the variable ${name}`);
    for (const write of importWrites(text)) problems.push(`${file} writes into the import ${write}`);
    const declared = codeOnly(text).matchAll(new RegExp(`^(?:export\\s+)?(?:async\\s+)?(?:function\\*?|let|const|var|class)\\s+(${NAME})`, 'gm'));
    for (const [, name] of declared) {
      if (owners.has(name)) problems.push(`${name} is declared by both ${owners.get(name)} and ${file}`);
      else owners.set(name, file);
    }
  }
  assert.deepEqual(problems, []);
});
