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

test('fmt writes every number as Intl.NumberFormat en-US does, without bringing Intl up', () => {
  const fmt = page('fmt');
  const intl = (value, decimals) => {
    const shown = Math.abs(value) < 0.5 * 10 ** -decimals ? 0 : value;
    return new Intl.NumberFormat('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }).format(shown);
  };
  // Halves in the shortest form (1.005, 12.345), carries through nines, grouping, the edges of the
  // zero guard, exponent forms (left to Intl) and a sweep of magnitudes and places.
  const values = [1.005, 12.345, -12.345, 0.5, 1.5, 2.5, -2.5, 9.995, 99.95, 999.5, 0.05, -0.05, 0.0005, 1e20, 1e21,
    -1090.4, 5587, 1234567.891, 0.1 + 0.2, 2.675, 1e-7, 123456789012.5, Number.MAX_SAFE_INTEGER];
  let seed = 7;
  const next = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
  for (let i = 0; i < 3000; i++) {
    const value = (next() - 0.3) * 10 ** Math.floor(next() * 12 - 4);
    values.push(value, Number(value.toFixed(Math.floor(next() * 6))) + (next() < 0.5 ? 0.5 * 10 ** -Math.floor(next() * 5) : 0));
  }
  for (const value of values) {
    for (const decimals of [0, 1, 2, 3, 4, 6]) assert.equal(fmt(value, decimals), intl(value, decimals), `fmt(${value}, ${decimals})`);
  }
});

test('fmt chooses the exponent form on the rounded figure, never on the value as it came', () => {
  const fmt = page('fmt');
  const cases = [
    // [value, decimals, exponent decimals], expected
    [[999999.96, 1, 3], '1.000e+6'],
    [[999999.94, 1, 3], '999,999.9'],
    [[2500000, 1, 3], '2.500e+6'],
    [[0.00099996, 5, 3], '0.00100'],
    [[0.0009994, 5, 3], '9.994e-4'],
    [[9.32e-5, 4, 3], '9.320e-5'],
    [[-0.00004, 4, 3], '-4.000e-5'],
    [[0, 4, 3], '0.0000'],
    [[-0, 2, 3], '0.00'],
    [[1234.56, 1, 3], '1,234.6'],
    [[0.00042, 4, 2], '4.20e-4'],
    [[Infinity, 1, 3], '—'],
    // Shortest forms, as a value read from a shared file is shown.
    [[1e-5, null, null], '1e-5'],
    [[0.0005, null, null], '5e-4'],
    [[1e6, null, null], '1e+6'],
    [[2500, null, null], '2,500'],
    [[0.615, null, null], '0.615'],
    [[12.5, null], '12.5'],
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

test('the export hash is FNV-1a over UTF-16 code units, and new propellant ids have their shape', () => {
  const exportHash = page('exportHash');
  // "é" is one code unit, 0xE9: hashed as that unit, not as its two UTF-8 bytes.
  const fnvOfUnits = (units) => {
    let hash = 0x811c9dc5n;
    for (const unit of units) hash = ((hash ^ BigInt(unit)) * 0x01000193n) % 2n ** 32n;
    return hash.toString(16).padStart(8, '0');
  };
  const cases = [
    ['', '811c9dc5'],
    ['abc', '1a47e90b'],
    ['é', fnvOfUnits([0xe9])],
    ['a€🙂', fnvOfUnits([0x61, 0x20ac, 0xd83d, 0xde42])],
  ];
  for (const [text, hash] of cases) assert.equal(exportHash(text), hash, JSON.stringify(text));
  assert.notEqual(exportHash('é'), fnvOfUnits([0xc3, 0xa9]));
  const ids = new Set(Array.from({ length: 20 }, () => page('newRecipeId()')));
  for (const id of ids) assert.match(id, /^vmp_[0-9a-f]{24}$/);
  assert.equal(ids.size, 20);
});

test('a recipe document is read with its older forms', () => {
  const burnTests = (saved, pct = 100) => plain(page('readBurnTests')(saved, pct));
  // Without "cstar_override", the page's own efficiency counts only for a page in Kn mode whose
  // efficiency differs from the Formulation page's.
  const legacy = [
    [{ mode: 'kn', cstar_efficiency: 92 }, 100, true],
    [{ mode: 'kn', cstar_efficiency: '92' }, 92, false],
    [{ mode: 'measured', cstar_efficiency: 92 }, 100, false],
    [{ mode: 'kn', cstar_efficiency: 120 }, 100, false],
    [{ mode: 'kn', cstar_efficiency: 92, cstar_override: false }, 100, false],
    [{ mode: 'measured', cstar_efficiency: 92, cstar_override: true }, 92, true],
  ];
  for (const [saved, pct, override] of legacy) {
    assert.equal(burnTests(saved, pct).cstar_override, override, JSON.stringify([saved, pct]));
  }
  assert.deepEqual(burnTests({ units: 'SI', grain: 'end', cstar_efficiency: 0, rows: [{ od: '1.5', count: 0, label: 3 }] }), {
    units: 'imperial',
    mode: 'measured',
    grain: 'end',
    cstar_efficiency: 95,
    cstar_override: false,
    rows: [{ label: '', od: 1.5, core: 0, length: 0, count: 1, throat: 0, time: 0, pressure: 0 }],
  });
  assert.equal(page('readKnOwn')({ eff: 90 }, true, 100), true);
  assert.equal(page('readKnOwn')({ eff: 90 }, false, 100), false);
  assert.equal(page('readKnOwn')({ eff: 90, eff_own: false }, true, 100), false);

  const roles = (value) => plain(page('readRoles')(value));
  assert.deepEqual(roles({ binder: 'R45 HTPB (UTC)', no_bonding_agent: true }), { binder: 'R45 HTPB (UTC)', bonding: '(none)' });
  assert.deepEqual(roles({ binder: 'X', bonding_agent: '', no_bonding_agent: true }), { binder: 'X', bonding: '' });
  assert.deepEqual(roles({ no_bonding_agent: 'yes' }), { binder: '', bonding: '' });
  assert.deepEqual(roles('HTPB'), { binder: '', bonding: '' });

  const entry = (value) => ({ value, unit: 'g/cm3', replaced: '2026-01-01T00:00:00Z', why: 'replaced' });
  const long = Array.from({ length: 60 }, (_, i) => entry(i));
  const history = plain(page('readPropertyHistory')({ rho: long, cp: [entry('1'), entry(null), 'x', entry(2)], t: 'x', e: [] }));
  assert.deepEqual(Object.keys(history), ['rho', 'cp']);
  assert.equal(history.rho.length, 50);
  assert.equal(history.rho[0].value, 10);
  assert.deepEqual(history.cp, [entry(2)]);

  const identity = (doc) => plain(page('readIdentity')(doc));
  assert.deepEqual(identity({ id: `  ${'x'.repeat(70)} `, revision: '4.9', export_hash: 5 }), {
    id: 'x'.repeat(64),
    revision: 4,
    exportHash: '',
  });
  assert.deepEqual(identity({ id: 'vmp_1', revision: -2 }), { id: 'vmp_1', revision: 1, exportHash: '' });
  assert.deepEqual(identity({ id: '  ', revision: 3 }), { id: null, revision: 0, exportHash: '' });
  assert.deepEqual(plain(page('readEfficiency')({ cstar: '92.5', nozzle: 0, half_angle: 'wide' })), {
    cstar: '92.5',
    nozzle: '100',
    half_angle: '',
  });
});
