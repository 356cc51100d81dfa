// The page's bundle as the tests load it. The bundle keeps every module's top-level names inside its
// one function, where no global reaches them; the tests read and set them by name (`lastResult`,
// `burn.rows`, `fmt(…)`) as they would a global. So the copy served to the tests ends, inside that
// function, by making each top-level name a property of the global object that reads and writes the
// binding itself. Nothing else in the bundle changes, and the program serves it as built.
import fs from 'node:fs';

// esbuild's IIFE bundle: its body is indented by two spaces, one top-level declaration a line.
const DECLARED = /^ {2}(?:async )?(?:function\*?|var|let|const|class) ([A-Za-z_$][\w$]*)/gm;
const END = '})();\n';

const opened = new Map();

export function openedBundle(file) {
  if (!opened.has(file)) opened.set(file, openScope(fs.readFileSync(file, 'utf8')));
  return opened.get(file);
}

function openScope(bundle) {
  if (!bundle.endsWith(END)) throw new Error('the page script is not an IIFE bundle');
  const names = [...new Set([...bundle.matchAll(DECLARED)].map((match) => match[1]))];
  const accessors = names.map((name) => `    [${JSON.stringify(name)}, () => ${name}, (value) => { ${name} = value; }],`);
  const footer = [
    '  for (const [name, get, set] of [',
    ...accessors,
    '  ]) {',
    '    try {',
    '      Object.defineProperty(globalThis, name, { get, set, configurable: true });',
    '    } catch {}',
    '  }',
  ];
  return `${bundle.slice(0, -END.length)}${footer.join('\n')}\n${END}`;
}
