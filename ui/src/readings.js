// The page's reading of a solve result in plain words: the exhaust's smoke and trail, the flame
// colour, the gas output and the oxygen balance. Everything here works on a result the solve command
// gave; nothing calls the native side.

import { el, fmt } from './frame.js';
import { helpLink } from './help.js';
import { fmtSpecies } from './names.js';
import { simpleTable } from './results.js';

const SMOKE_NAMES = { Smoky: 'Smoky', ReducedSmoke: 'Reduced smoke', MinimumSmoke: 'Minimum smoke' };

// Colour-giving elements by the gram-atom list's symbol; the names are the engine's emitter words.
const COLOR_ELEMENTS = {
  NA: { name: 'sodium', color: 'yellow', weight: 22.99 },
  K: { name: 'potassium', color: 'lilac', weight: 39.098 },
  LI: { name: 'lithium', color: 'crimson', weight: 6.94 },
  RB: { name: 'rubidium', color: 'red-violet', weight: 85.468 },
  CS: { name: 'cesium', color: 'blue-violet', weight: 132.905 },
  SR: { name: 'strontium', color: 'red', weight: 87.62 },
  BA: { name: 'barium', color: 'green', weight: 137.327 },
  CU: { name: 'copper', color: 'blue', weight: 63.546 },
  CA: { name: 'calcium', color: 'orange', weight: 40.078 },
  B: { name: 'boron', color: 'green', weight: 10.81 },
};

// Faint in the visible, drowned by any strong colorant.
const WEAK_COLOR = new Set(['K', 'RB', 'CS']);

const R_J = 8.314462618; // J/(mol·K)

export function smokeName(appearance) {
  return Object.hasOwn(SMOKE_NAMES, appearance?.smoke ?? '') ? SMOKE_NAMES[appearance.smoke] : null;
}

// ---- Smoke ----------------------------------------------------------------------------------------

export function smokeParagraphs(appearance) {
  const halide = appearance.hcl_wt + appearance.hf_wt;
  const main = (appearance.condensed ?? [])
    .slice(0, 2)
    .map(([name]) => fmtSpecies(name))
    .join(' and ');

  let primary;
  if (appearance.condensed_wt >= 0.05) {
    primary =
      `${fmt(appearance.condensed_wt, 1)}% of the exhaust by mass is liquid or solid particles` +
      (main ? ` (${main})` : '') +
      (appearance.soot_wt >= 0.05 ? `, including ${fmt(appearance.soot_wt, 1)}% soot.` : '.') +
      ' These are the smoke you see leaving the nozzle.';
  } else {
    primary = 'The exhaust has no liquid or solid particles to speak of, so it leaves the nozzle clear.';
  }

  const acid = [];
  if (appearance.hcl_wt >= 0.05) acid.push(`${fmt(appearance.hcl_wt, 1)}% hydrogen chloride`);
  if (appearance.hf_wt >= 0.05) acid.push(`${fmt(appearance.hf_wt, 1)}% hydrogen fluoride`);
  const acidText = acid.join(' and ');
  let secondary;
  if (halide >= 1) {
    secondary =
      `It carries ${acidText}, which draws moisture out of the air into a white trail behind the motor. ` +
      'The trail is heaviest in cold or humid weather and can be absent on a warm, dry day.';
  } else if (acidText) {
    secondary = `It carries only ${acidText}, too little for much of a secondary trail.`;
  } else {
    secondary = 'It has no hydrogen chloride or fluoride, so no secondary trail is expected.';
  }

  const name = smokeName(appearance);
  return [el('p', {}, name ? el('strong', {}, `${name}. `) : null, primary), el('p', {}, secondary)];
}

// ---- Flame colour ---------------------------------------------------------------------------------

// The recipe's colour elements with their mass percent of the propellant, largest first.
function flameElements(result) {
  const present = [];
  for (const [symbol, moles] of result.gram_atoms ?? []) {
    const known = COLOR_ELEMENTS[symbol];
    if (!known || !(moles > 0)) continue;
    const wt = (100 * moles * known.weight) / result.total_mass_g;
    if (wt >= 0.01) present.push({ symbol, name: known.name, colour: known.color, wt });
  }
  // Array sort is stable, so equal weights keep the gram-atom order.
  return present.sort((a, b) => b.wt - a.wt);
}

function hasChlorine(result) {
  return (result.gram_atoms ?? []).some(([symbol, moles]) => symbol === 'CL' && moles > 0);
}

// Without chlorine copper and strontium show their paler oxide and hydroxide colours.
function flameShade(element, chlorine) {
  if (element.symbol === 'CU' && !chlorine) return 'green';
  if (element.symbol === 'SR' && !chlorine) return 'orange-red';
  return element.colour;
}

function flameLeader(present) {
  const sodium = present.find((e) => e.symbol === 'NA');
  if (sodium && sodium.wt >= 1) return sodium;
  const strong = present.find((e) => e.symbol !== 'NA' && !WEAK_COLOR.has(e.symbol));
  const weak = present.find((e) => WEAK_COLOR.has(e.symbol));
  if (strong && (strong.wt >= 1 || !weak || strong.wt >= weak.wt)) return strong;
  return present[0];
}

function article(word) {
  return /^[aeiou]/.test(word) ? 'an ' : 'a ';
}

function flameVerdict(present, { chlorine = false, glow = false, soot = false } = {}) {
  const shade = (e) => flameShade(e, chlorine);
  const names = (list) => list.map((e) => `${e.name} (${shade(e)})`).join(' and ');
  const isStrong = (e) => e.symbol !== 'NA' && !WEAK_COLOR.has(e.symbol);

  const top = flameLeader(present);
  const rest = present.filter((e) => e !== top);
  const mixers = top.symbol === 'NA' ? [] : rest.filter((e) => isStrong(e) && e.wt >= 1 && e.wt >= top.wt / 4);
  const even = mixers.filter((e) => e.wt >= top.wt / 2);
  const finish = glow ? ', paled toward white by the glowing particles.' : soot ? ', dulled by soot.' : '.';
  const bright = top.wt >= 5 && !glow ? 'bright ' : '';

  let text;
  if (top.wt >= 1 && even.length) {
    const parts = [top, ...even].map((e) => `${e.name} ${shade(e)}`).join(' with ');
    text = `Expect a mixed flame, ${parts}, with no one color dominating${finish}`;
  } else if (top.wt >= 1) {
    text = `Expect ${article(bright || shade(top))}${bright}${shade(top)} flame${finish}`;
  } else if (top.wt >= 0.1) {
    text = `Expect ${article(shade(top))}${shade(top)} tint to the flame.`;
  } else {
    text = `Only a trace of ${top.name}: too little to color the flame much.`;
  }

  const mixing = mixers.filter((e) => !even.includes(e));
  if (mixing.length) text += ` The ${names(mixing)} will mix with it.`;

  if (top.symbol === 'NA') {
    const overwhelmed = rest.filter((e) => e.wt >= 0.1);
    if (overwhelmed.length) text += ` Sodium's yellow is strong enough to overwhelm the ${names(overwhelmed)}.`;
    return text;
  }
  if (WEAK_COLOR.has(top.symbol)) {
    const tints = rest.filter((e) => isStrong(e) && e.wt >= 0.1);
    if (tints.length) text += ` The ${names(tints)} will tint it, and can show over the weak ${shade(top)}.`;
  } else {
    const faint = rest.filter((e) => WEAK_COLOR.has(e.symbol) && e.wt >= 0.1);
    if (faint.length) text += ` The ${names(faint)} ${faint.length === 1 ? 'is' : 'are'} too weak to show beside it.`;
  }
  if (rest.some((e) => e.symbol === 'NA' && e.wt >= 0.1)) text += ' The sodium will add a strong yellow that can mask it.';
  return text;
}

function ppmText(ppm) {
  if (ppm >= 100) return fmt(ppm, 0);
  if (ppm >= 1) return fmt(ppm, 1);
  return 'under 1';
}

export function colorParagraphs(result) {
  const appearance = result.appearance ?? {};
  const present = flameElements(result);
  const chlorine = hasChlorine(result);
  const glowWt = appearance.glow_wt ?? appearance.condensed_wt;
  const glow = glowWt >= 5;
  const soot = appearance.soot_wt >= 0.5;
  const heading = () => el('strong', {}, 'Flame color. ');
  const paragraphs = [];

  if (present.length === 0) {
    let text = 'No color-giving elements and few particles: expect a faint, nearly transparent flame.';
    if (glow) text = 'No color-giving elements. Expect a bright white to yellow-white flame from the glowing particles.';
    else if (soot) text = 'No color-giving elements. Expect a yellow-orange flame from soot.';
    paragraphs.push(el('p', {}, heading(), text));
  } else {
    const shade = (e) => flameShade(e, chlorine);
    const contents = present
      .map((e) => `${e.name} (${shade(e)}, ${fmt(e.wt, e.wt < 1 ? 2 : 1)}% of the propellant)`)
      .join(', ');
    let first = `${flameVerdict(present, { chlorine, glow, soot })} Contains ${contents}.`;
    if (present.some((e) => ['SR', 'BA', 'CU'].includes(e.symbol))) {
      first += chlorine
        ? ' Chlorine is present, which gives the deeper chloride colors.'
        : ' There is no chlorine, so the paler oxide and hydroxide colors are more likely.';
    }
    paragraphs.push(el('p', {}, heading(), first));

    const leader = flameLeader(present);
    const strong = (appearance.emitters ?? []).filter((e) => Math.max(e.chamber_ppm, e.exhaust_ppm) >= 1);
    let second;
    if (strong.length) {
      const atExit = strong.every((e) => e.exhaust_ppm < 1);
      const listed = strong
        .map(
          (e) =>
            `${e.species} (${e.color}) ${ppmText(e.chamber_ppm)} ppm in the chamber` +
            (atExit ? '' : `, ${ppmText(e.exhaust_ppm)} ppm at the exit`),
        )
        .join('; ');
      second =
        `Equilibrium finds these color emitters in the gas: ${listed}` +
        (atExit
          ? '. By the nozzle exit the gas has cooled and the element has condensed into salt droplets; these ' +
            'evaporate and emit again as the plume burns in air, which is where the color you see comes from.'
          : '. More form in the plume as the rest of that element reacts in the hot air.');
      if (leader.wt >= 0.1 && !strong.some((e) => e.element === leader.name)) {
        second +=
          ` None of the ${leader.name} is in an emitting species at equilibrium; it is held as a condensed salt, ` +
          `and its ${shade(leader)} comes from the plume, where the salt evaporates and burns again.`;
      }
    } else {
      second =
        'Equilibrium puts almost none of it into the species that emit color, so the color depends on what forms ' +
        'in the plume.';
    }
    paragraphs.push(el('p', {}, second));

    if (glow) {
      paragraphs.push(
        el(
          'p',
          {},
          `The ${fmt(glowWt, 0)}% of white-hot particles (those other than the color salts) add bright ` +
            'white-yellow light and wash the color out toward white.',
        ),
      );
    } else if (soot) {
      paragraphs.push(el('p', {}, 'Soot adds yellow-orange light and dulls the color.'));
    }
  }

  paragraphs.push(
    el(
      'p',
      { class: 'small muted' },
      'The expected color is judged from how much of each color-giving element the recipe holds and what would ' +
        'wash it out. How bright and how pure it is depends on the plume burning again in air, which this does ' +
        'not model. A trace of sodium, present in most technical-grade chemicals, adds yellow that no recipe shows.',
    ),
  );
  return paragraphs;
}

// ---- Gas output -----------------------------------------------------------------------------------

// Moles of gas per gram of propellant.
export function gasYield(result, state) {
  return state.gas_moles / result.total_mass_g;
}

// Specific force n·R·T, J/g.
export function impetus(result, state) {
  return gasYield(result, state) * R_J * state.t_k;
}

// ---- Oxygen balance -------------------------------------------------------------------------------

// The number with d decimals and its sign; a value that shows as zero carries none.
export function signed(value, decimals) {
  const text = fmt(value, decimals);
  if (text === fmt(0, decimals)) return text;
  return value > 0 ? `+${text}` : text;
}

// Unlike the tile, the Mixture block signs an exact zero: "+0.0%".
function obText(result) {
  const balance = result?.balance;
  if (!balance) return '—';
  return `${balance.oxygen_balance_pct >= 0 ? '+' : ''}${fmt(balance.oxygen_balance_pct, 1)}%`;
}

function phiText(result) {
  const ratio = result?.balance?.equivalence_ratio;
  return typeof ratio === 'number' ? fmt(ratio, 3) : '—';
}

function balanceWords(balance) {
  const phi = balance.equivalence_ratio;
  if (typeof phi !== 'number') return 'It has no oxidizer.';
  if (Math.abs(phi - 1) < 0.02) {
    return 'It is close to stoichiometric: just enough oxygen to burn every fuel element completely.';
  }
  const share = fmt(100 / phi, 0);
  if (phi > 1) {
    return (
      `It is fuel-rich: it has ${share}% of the oxygen needed to burn every fuel element to CO2, H2O and oxides. ` +
      'Most propellants are, because the lighter products give a higher Isp.'
    );
  }
  return `It is oxidizer-rich: it has ${share}% of the oxygen needed to burn every fuel element completely.`;
}

export function mixtureBlock(result) {
  const block = el('div', { class: 'mixture' });
  const balance = result?.balance;
  if (!balance) return block;
  const unknown = balance.unknown ?? [];
  const note =
    balanceWords(balance) +
    (unknown.length ? ` Left out, with no usual product known: ${unknown.map(fmtSpecies).join(', ')}.` : '');
  block.append(
    el('h3', {}, 'Mixture', helpLink('help-oxygen-balance')),
    simpleTable(
      ['', ''],
      [
        ['Oxygen balance', obText(result)],
        ['Equivalence ratio (φ, fuel over oxidizer)', phiText(result)],
      ],
    ),
    el('p', { class: 'small' }, note),
  );
  return block;
}
