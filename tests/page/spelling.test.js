// Names as the page shows them, and the page's own words on flame colour and oxygen balance: page
// functions that need no document, run in node.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadPageScript } from './script.js';

const page = loadPageScript();

test('display spelling of species, library names and native texts', () => {
  const cases = [
    ['fmtSpecies', 'HCL', 'HCl'],
    ['fmtSpecies', 'CO', 'CO'],
    ['fmtSpecies', 'AL2O3(L)', 'Al2O3(l)'],
    ['fmtSpecies', 'AL2O3(a)', 'Al2O3(a)'],
    ['fmtSpecies', 'KCLO4(I)', 'KClO4(I)'],
    ['fmtSpecies', 'CUCL', 'CuCl'],
    ['fmtSpecies', 'BI2O3(S)', 'Bi2O3(s)'],
    ['fmtSpecies', 'HF', 'HF'],
    ['fmtSpecies', 'QQ', 'QQ'],
    ['fmtName', 'AMMONIUM PERCHLORATE (AP) 400 MICRON', 'Ammonium perchlorate (AP) 400 micron'],
    ['fmtName', 'POTASSIUM PERCHLORATE (KCLO4)', 'Potassium perchlorate (KClO4)'],
    ['fmtName', 'CALCIUM CARBONATE (CACO3)', 'Calcium carbonate (CaCO3)'],
    ['fmtName', 'R45 HTPB (UTC)', 'R45 HTPB (UTC)'],
    ['fmtName', 'ALUMINUM (PURE CRYSTALINE)', 'Aluminum (pure crystaline)'],
    ['fmtName', 'ALUMINUM H-5 (SPHERICAL)', 'Aluminum H-5 (spherical)'],
    ['fmtName', 'N-BUTYL FERROCENE', 'N-butyl ferrocene'],
    ['fmtName', 'My own Binder', 'My own Binder'],
    ['fmtText', '-0.0%', '0.0%'],
    ['fmtText', 'balance \u22120.00% here', 'balance 0.00% here'],
    ['fmtText', 'from 5-0.0% and 2.-0%', 'from 5-0.0% and 2.-0%'],
    ['fmtText', '-0.5%', '-0.5%'],
  ];
  for (const [fn, input, expected] of cases) assert.equal(page(fn)(input), expected, `${fn}(${input})`);

  assert.equal(page('caseFormula')('QQ'), null);
  assert.equal(page('caseFormula')('KCLO4'), 'KClO4');
  const names = ['AMMONIUM PERCHLORATE (AP)', 'AMMONIUM PERCHLORATE (AP) 400 MICRON', 'My binder'];
  assert.equal(
    page('fmtText')('AMMONIUM PERCHLORATE (AP) 400 MICRON with AMMONIUM PERCHLORATE (AP): My binder', names),
    'Ammonium perchlorate (AP) 400 micron with Ammonium perchlorate (AP): My binder',
  );
});

// A result whose recipe holds the colour elements at these mass percents of 100 g.
const ATOMIC = { NA: 22.99, K: 39.098, SR: 87.62, BA: 137.327, CU: 63.546, CL: 35.45 };
function verdict(percents, options = {}) {
  const result = {
    total_mass_g: 100,
    gram_atoms: Object.entries(percents).map(([symbol, wt]) => [symbol, wt / ATOMIC[symbol]]),
  };
  return page('(result, options) => flameVerdict(flameElements(result), options)')(result, options);
}

test('the flame colour verdict for the worked cases', () => {
  const cases = [
    [{ K: 20, SR: 3 }, {}, 'Expect an orange-red flame. The potassium (lilac) is too weak to show beside it.'],
    [
      { NA: 1.5, SR: 10 },
      {},
      "Expect a yellow flame. Sodium's yellow is strong enough to overwhelm the strontium (orange-red).",
    ],
    [{ NA: 0.5, BA: 2 }, {}, 'Expect a green flame. The sodium will add a strong yellow that can mask it.'],
    [{ BA: 3, SR: 2 }, {}, 'Expect a mixed flame, barium green with strontium orange-red, with no one color dominating.'],
    [{ BA: 3, SR: 1 }, {}, 'Expect a green flame. The strontium (orange-red) will mix with it.'],
    [{ SR: 0.05 }, {}, 'Only a trace of strontium: too little to color the flame much.'],
    [{ SR: 0.5 }, {}, 'Expect an orange-red tint to the flame.'],
    [{ SR: 6 }, {}, 'Expect a bright orange-red flame.'],
    [{ SR: 6 }, { glow: true }, 'Expect an orange-red flame, paled toward white by the glowing particles.'],
    [{ BA: 2 }, { soot: true }, 'Expect a green flame, dulled by soot.'],
    [{ CU: 2 }, { chlorine: true }, 'Expect a blue flame.'],
    [{ CU: 2 }, {}, 'Expect a green flame.'],
    [
      { K: 2, SR: 0.5 },
      {},
      'Expect a lilac flame. The strontium (orange-red) will tint it, and can show over the weak lilac.',
    ],
  ];
  for (const [percents, options, expected] of cases) {
    assert.equal(verdict(percents, options), expected, JSON.stringify(percents));
  }
});

test('oxygen balance in words and figures', () => {
  const balance = (ob, phi) => ({ balance: { oxygen_balance_pct: ob, equivalence_ratio: phi, unknown: [] } });
  const read = page('(r) => [obText(r), signed(r.balance.oxygen_balance_pct, 1), phiText(r), balanceWords(r.balance)]');
  assert.deepEqual([...read(balance(0, 1.01))], [
    '+0.0%',
    '0.0',
    '1.010',
    'It is close to stoichiometric: just enough oxygen to burn every fuel element completely.',
  ]);
  assert.deepEqual([...read(balance(-0.02, 1.25))], [
    '0.0%',
    '0.0',
    '1.250',
    'It is fuel-rich: it has 80% of the oxygen needed to burn every fuel element to CO2, H2O and oxides. ' +
      'Most propellants are, because the lighter products give a higher Isp.',
  ]);
  assert.deepEqual([...read(balance(12.345, 0.8))], [
    '+12.3%',
    '+12.3',
    '0.800',
    'It is oxidizer-rich: it has 125% of the oxygen needed to burn every fuel element completely.',
  ]);
  assert.deepEqual([...read(balance(-40, null))], ['-40.0%', '-40.0', '—', 'It has no oxidizer.']);
  assert.equal(page('obText')({}), '—');
});
