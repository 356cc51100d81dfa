'use strict';
// Burn-rate laws: the live law that follows the Burn Rate page's fit, the laws the user keeps beside
// it, and which one is in force for the Kn card, the exports and the data sheet. A law's `a` is always
// held for r in in/s with P in psi, whatever the page shows.

const LIVE_LAW = 'live';
const PA_PER_PSI = 6894.757293168;

let burnLaws = []; // the kept laws, in the order shown after the live one
let activeLawId = LIVE_LAW;

// 25.4 × a × 145.037738ⁿ: the coefficient for mm/s with P in MPa.
function a_to_si(a, n) {
  return MM_PER_IN * a * PSI_PER_MPA ** n;
}

function a_from_si(aSi, n) {
  return aSi / MM_PER_IN / PSI_PER_MPA ** n;
}

// The law of the Burn Rate page's current fit, or null without one.
function liveLaw() {
  const fit = burn.fit;
  if (!fit) return null;
  const pressures = burn.derived.filter((entry) => entry?.ok).map((entry) => entry.pressure_psi);
  const estimated = Number.isFinite(fit.estimated_eff);
  return {
    id: LIVE_LAW,
    label: 'Fitted from the firings on this page',
    a: fit.a,
    n: fit.n,
    r2: fit.r_squared,
    valid_psi: pressures.length ? [Math.min(...pressures), Math.max(...pressures)] : null,
    t_conditioning_k: null,
    tests: [],
    tests_used: fit.tests_used,
    provenance: estimated ? 'estimated' : 'fitted',
    estimated_eff: estimated ? fit.estimated_eff : null,
    source: { kind: estimated ? 'calculation' : 'test', ref: 'Burn Rate page', note: '' },
    live: true,
  };
}

function allLaws() {
  const live = liveLaw();
  return live ? [live, ...burnLaws] : [...burnLaws];
}

function lawById(id) {
  return allLaws().find((law) => law.id === id) ?? null;
}

// The law in force: the chosen one, or the live law when that one is gone.
function activeLaw() {
  return lawById(activeLawId) ?? liveLaw();
}

// The law in force in the shape of a BurnFit, as the Kn card, the exports and the data sheet read it.
function activeFit() {
  const law = activeLaw();
  if (!law) return null;
  let testsUsed = 0;
  if (Number.isFinite(law.tests_used)) testsUsed = law.tests_used;
  else if (Array.isArray(law.tests)) testsUsed = law.tests.length;
  return {
    a: law.a,
    n: law.n,
    a_si: a_to_si(law.a, law.n),
    r_squared: Number.isFinite(law.r2) ? law.r2 : 1,
    fitted: [],
    tests_used: testsUsed,
    estimated_eff: law.estimated_eff ?? null,
    law,
  };
}
