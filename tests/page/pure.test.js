// The page's functions that need no document, run in node against the joined application script.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPageScript, plain } from './script.js';

const page = loadPageScript();

test('fmt rounds to the decimals asked, groups thousands and never prints a negative zero', () => {
  const fmt = page('fmt');
  const cases = [
    [[-0.04, 1], '0.0'],
    [[-0.04], '0.0'],
    [[1234.5, 1], '1,234.5'],
    [[1234567.891, 2], '1,234,567.89'],
    [[-12.345, 2], '-12.35'],
    [[-0.004, 2], '0.00'],
    [[7, 0], '7'],
    [[NaN, 1], '—'],
    [[Infinity, 1], '—'],
    [[-Infinity, 3], '—'],
    [[null, 1], '—'],
    [[undefined, 1], '—'],
  ];
  for (const [args, expected] of cases) assert.equal(fmt(...args), expected, `fmt(${args.join(', ')})`);
});

test('titleCase keeps acronyms, words with digits and short tags in parentheses', () => {
  const titleCase = page('titleCase');
  const cases = [
    ['AMMONIUM PERCHLORATE (AP) 400 MICRON', 'Ammonium Perchlorate (AP) 400 Micron'],
    ['R45 HTPB (UTC)', 'R45 HTPB (UTC)'],
    ['POTASSIUM PERCHLORATE (KCLO4)', 'Potassium Perchlorate (KCLO4)'],
    ['ALUMINUM (PURE CRYSTALINE)', 'Aluminum (Pure Crystaline)'],
    ['SUCROSE (TABLE SUGAR)', 'Sucrose (Table Sugar)'],
    ['TEPANOL (HX-878)', 'Tepanol (Hx-878)'],
    ['N-BUTYL FERROCENE', 'N-Butyl Ferrocene'],
    ['OXYGEN (LIQUID)', 'Oxygen (Liquid)'],
    ['DIOCTYL ADIPATE (DOA)', 'Dioctyl Adipate (DOA)'],
    ['RP-1', 'RP-1'],
    ["NITROCELLULOSE (NC) KIND II", 'Nitrocellulose (NC) Kind II'],
  ];
  for (const [name, expected] of cases) assert.equal(titleCase(name), expected);
});

test('a typed pressure survives a round trip between psi and MPa', () => {
  const roundTrip = page(`(psi) => {
    unitSystem = 'si'; const mpa = shownPressure(psi);
    unitSystem = 'imperial'; const back = shownPressure(U.pIn(mpa));
    unitSystem = 'imperial'; const shownBack = (unitSystem = 'si', U.pIn(mpa));
    unitSystem = 'imperial';
    return [mpa, Math.round(shownBack * 100) / 100];
  }`);
  assert.deepEqual(plain(roundTrip(1000)), [6.894757, 1000]);
  // Seven significant figures hold two decimals of psi up to about 14,500 psi (100 MPa).
  for (const psi of [14.7, 14.69, 250, 333.33, 1234.56, 5000, 0.01, 9999.99, 14000.01]) {
    assert.equal(roundTrip(psi)[1], psi, `${psi} psi`);
  }
});

test('unit texts follow the unit system', () => {
  const texts = page(`(system) => {
    unitSystem = system;
    const shown = [U.P(), U.V(), U.pText(1000), U.pText(14.7, 1), U.v(1000), U.pd(1)];
    unitSystem = 'imperial';
    return shown;
  }`);
  assert.deepEqual(plain(texts('imperial')), ['psi', 'ft/s', '1,000 psi', '14.7 psi', 1000, 1]);
  const [pressure, velocity, thousand, exit, speed, decimals] = plain(texts('si'));
  assert.deepEqual([pressure, velocity, thousand, exit, decimals], ['MPa', 'm/s', '6.89 MPa', '0.101 MPa', 3]);
  assert.ok(Math.abs(speed - 304.8) < 1e-9);
});

test('the cone half-angle gives the divergence factor of a conical nozzle', () => {
  const divergenceFactor = page('divergenceFactor');
  assert.equal(divergenceFactor(15).toFixed(5), '0.98296');
  assert.equal(divergenceFactor(0), 1);
});

test('errText shows an error message or the error text itself', () => {
  const errText = page('errText');
  assert.equal(errText('Exit pressure must be below chamber pressure.'), 'Exit pressure must be below chamber pressure.');
  assert.equal(errText(new Error('broken')), 'broken');
  assert.equal(errText(42), '42');
});

test('release notes split into paragraphs at line breaks and before each version mention', () => {
  const paragraphs = page('(notes) => JSON.stringify(notesParagraphs(notes))');
  const read = (notes) => JSON.parse(paragraphs(notes));
  assert.deepEqual(read('1.2.0: Faster solves. Also in 1.1.9: a fix for the picker.'), [
    { mention: '1.2.0:', text: 'Faster solves.' },
    { mention: 'Also in 1.1.9:', text: 'a fix for the picker.' },
  ]);
  assert.deepEqual(read('New in 0.68.0: maps;  0.67.3: printing\r\n\r\n\n  Thanks to testers.  '), [
    { mention: 'New in 0.68.0:', text: 'maps;' },
    { mention: '0.67.3:', text: 'printing' },
    { mention: null, text: 'Thanks to testers.' },
  ]);
  // A mention inside a sentence, or without a full stop or semicolon before it, stays where it is.
  assert.deepEqual(read('See 1.2.3: it is fine, 1.2.4: too'), [{ mention: null, text: 'See 1.2.3: it is fine, 1.2.4: too' }]);
  assert.deepEqual(read(''), []);
  assert.deepEqual(read(' \n \r\n'), []);
});

test('callView runs the hook a view defines; one that no view defines is named only in a debugging build', () => {
  for (const debug of [false, true]) {
    const warned = [];
    const script = loadPageScript({ debug, console: { warn: (text) => warned.push(text) } });
    assert.equal(script('callView("fmt", 1.25, 1)'), '1.3');
    assert.equal(script('callView("renderNoSuchView", 1)'), undefined);
    assert.deepEqual(warned, debug ? ['callView: no view defines renderNoSuchView'] : [], `debug ${debug}`);
  }
});
