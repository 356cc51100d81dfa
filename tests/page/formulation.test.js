// The Formulation view against the real commands: a recipe solved as it is typed, the result tiles
// and detail tabs, only the newest answer shown, failures in the error line, and scaling.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';

const openPage = usePageHost();

// The start-up commands that are not the subject here are answered; the library, the presets and the
// solve are the real ones.
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const THREE_LINES = [
  ['AMMONIUM PERCHLORATE (AP)', 68],
  ['R45 HTPB (UTC)', 20],
  ['ALUMINUM (PURE CRYSTALINE)', 12],
];

const fixed = (value, decimals) =>
  new Intl.NumberFormat('en-US', { minimumFractionDigits: decimals, maximumFractionDigits: decimals }).format(value);

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

// The ingredient ids of library names, as list_ingredients gives them.
async function idsOf(host, names) {
  const { result } = await host.command('list_ingredients');
  return names.map((name) => {
    const found = result.find((ingredient) => ingredient.name === name);
    assert.ok(found, `${name} is in the library`);
    return found.index;
  });
}

// Adds the lines by ingredient and types their weights, as a user would.
async function enterRecipe(host, lines) {
  const ids = await idsOf(
    host,
    lines.map(([name]) => name),
  );
  for (const [at, [, grams]] of lines.entries()) {
    await host.page.evaluate((id) => addIngredient(id), ids[at]);
    await host.page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  return ids;
}

// Waits until the page has shown the answer to its newest request.
async function settled(host) {
  await host.page.waitForFunction(
    () => solveTimer === null && $('status').textContent === '' && !$('tiles').classList.contains('stale'),
  );
}

function tileTexts(page) {
  return page.$$eval('#tiles .tile', (tiles) =>
    tiles.map((tile) => ({
      label: tile.querySelector('.k').textContent,
      value: tile.querySelector('.v').textContent,
      unit: tile.querySelector('.u')?.textContent ?? '',
      sub: tile.querySelector('.s')?.textContent ?? '',
      hero: tile.classList.contains('hero'),
    })),
  );
}

test('a three-line recipe solves and the tiles show what the solve command gives', async (t) => {
  const host = await open(t);
  const { page } = host;
  const ids = await enterRecipe(host, THREE_LINES);
  await settled(host);

  const request = {
    items: ids.map((index, at) => ({ index, grams: THREE_LINES[at][1] })),
    chamber_psi: 1000,
    exit_psi: 14.7,
    database: 'cea',
    allow_ions: false,
  };
  const sent = host.callsOf('solve_formulation').at(-1).args.req;
  assert.deepEqual(sent, request);
  const direct = await host.command('solve_formulation', { req: request });
  assert.ok(direct.ok, direct.error);
  const expected = direct.result;

  const tiles = await tileTexts(page);
  const byLabel = Object.fromEntries(tiles.map((one) => [one.label, one]));
  assert.deepEqual(tiles.slice(0, 3).map((one) => one.label), [
    'Specific impulse (shifting)',
    'Characteristic velocity c*',
    'Chamber temperature',
  ]);
  assert.deepEqual(
    [byLabel['Specific impulse (shifting)'].value, byLabel['Specific impulse (shifting)'].unit],
    [fixed(expected.shifting.isp_s, 1), 's'],
  );
  assert.deepEqual(
    [byLabel['Characteristic velocity c*'].value, byLabel['Characteristic velocity c*'].unit],
    [fixed(expected.shifting.cstar_ft_s, 0), 'ft/s'],
  );
  assert.deepEqual(
    [byLabel['Chamber temperature'].value, byLabel['Chamber temperature'].unit],
    [fixed(expected.chamber.t_k, 0), 'K'],
  );
  assert.equal(byLabel['Chamber temperature'].sub, `${fixed(expected.chamber.t_k * 1.8 - 459.67, 0)} °F`);
  assert.deepEqual(
    tiles.map((one) => one.hero),
    tiles.map((_, at) => at < 2),
  );

  // The recipe grid and the results state follow.
  assert.deepEqual(await page.$$eval('#recipe tbody td.pct', (cells) => cells.map((cell) => cell.textContent)), [
    '68.00',
    '20.00',
    '12.00',
  ]);
  assert.equal(await page.textContent('#total-g'), '100.00');
  assert.equal(await page.isHidden('#results-empty'), true);
  assert.equal(await page.isEnabled('#btn-add-compare'), true);
  assert.equal(await page.isVisible('#details'), true);

  // In SI the same answer reads in m/s and °C, without a new solve.
  const solves = host.callsOf('solve_formulation').length;
  await page.selectOption('#unit-system', 'si');
  const si = Object.fromEntries((await tileTexts(page)).map((one) => [one.label, one]));
  assert.deepEqual(
    [si['Characteristic velocity c*'].value, si['Characteristic velocity c*'].unit],
    [fixed(expected.shifting.cstar_ft_s * 0.3048, 0), 'm/s'],
  );
  assert.equal(si['Chamber temperature'].sub, `${fixed(expected.chamber.t_k - 273.15, 0)} °C`);
  assert.equal(host.callsOf('solve_formulation').length, solves);
});

test('typing 1, 10, 100 sends one request, and an answer overtaken by a newer request is dropped', async (t) => {
  const host = await open(t);
  const { page } = host;
  const [ap] = await idsOf(host, ['AMMONIUM PERCHLORATE (AP)']);
  await page.evaluate((id) => addIngredient(id), ap);
  // Keystrokes 50 ms apart, timed inside the page so a loaded machine cannot stretch them.
  await page.evaluate(() => {
    const field = document.querySelector('#recipe tbody input');
    field.focus();
    ['1', '10', '100'].forEach((text, at) =>
      setTimeout(() => {
        field.value = text;
        field.dispatchEvent(new Event('input'));
      }, 50 * at),
    );
  });
  await page.waitForFunction(() => $('recipe').querySelector('input').value === '100');
  await settled(host);
  await host.quiet();
  const calls = host.callsOf('solve_formulation');
  assert.equal(calls.length, 1);
  assert.deepEqual(calls[0].args.req.items, [{ index: ap, grams: 100 }]);

  // The answer to the next request is held back until a newer one has been answered.
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  host.intercept('solve_formulation', async (args, forward) => {
    const answer = await forward();
    if (args.req.chamber_psi === 500) await held;
    return answer;
  });
  await page.fill('#pc', '500');
  await host.waitForCalls('solve_formulation', 2);
  await page.fill('#pc', '800');
  await host.waitForCalls('solve_formulation', 3);
  await page.waitForFunction(() => lastResult && $('status').textContent === '');
  const newest = await page.evaluate(() => [lastResult.chamber.p_atm, $('tiles').textContent]);

  release();
  assert.equal((await host.settle(host.callsOf('solve_formulation')[1])).ok, true);
  const after = await page.evaluate(() => [lastResult.chamber.p_atm, $('tiles').textContent]);
  assert.deepEqual(after, newest);
  assert.ok(Math.abs(after[0] * 14.70069 - 800) < 0.01);
});

test('pressures the solve cannot take show the error and empty the tiles; an empty field sends nothing', async (t) => {
  const host = await open(t);
  const { page } = host;
  await enterRecipe(host, THREE_LINES);
  await settled(host);
  assert.ok((await tileTexts(page)).length > 0);

  const cases = [
    ['#pe', '1000', 'Exit pressure must be below chamber pressure.', true],
    ['#pe', '1200', 'Exit pressure must be below chamber pressure.', true],
    ['#pc', '', 'Pressures must be positive numbers.', false],
    ['#pe', '', 'Pressures must be positive numbers.', false],
  ];
  for (const [field, text, error, sent] of cases) {
    const solves = host.callsOf('solve_formulation').length;
    await page.fill(field, text);
    await settled(host);
    assert.equal(await page.textContent('#error'), error, `${field} "${text}"`);
    assert.equal(host.callsOf('solve_formulation').length > solves, sent, `${field} "${text}" sent a request`);
    assert.equal(await page.isVisible('#error'), true);
    assert.deepEqual(await tileTexts(page), []);
    assert.equal(await page.isHidden('#details'), true);
    assert.equal(await page.isDisabled('#btn-add-compare'), true);
    assert.equal(await page.evaluate(() => lastResult), null);
  }
  await page.fill('#pc', '1000');

  // A good pressure brings the figures back and clears the line.
  await page.fill('#pe', '14.7');
  await settled(host);
  assert.equal(await page.isHidden('#error'), true);
  assert.ok((await tileTexts(page)).length > 0);
});

test('"Scale to 100 g" keeps the proportions; weights of 0 or below are not solved', async (t) => {
  const host = await open(t);
  const { page } = host;
  await enterRecipe(host, [
    ['AMMONIUM PERCHLORATE (AP)', 1],
    ['R45 HTPB (UTC)', 2],
    ['ALUMINUM (PURE CRYSTALINE)', 3],
  ]);
  await page.click('#btn-normalize');
  const fields = () => page.$$eval('#recipe tbody input', (inputs) => inputs.map((input) => input.value));
  assert.deepEqual(await fields(), ['16.6667', '33.3333', '50']);
  assert.equal(await page.textContent('#total-g'), '100.00');
  await settled(host);

  // A negative weight stays on its line but counts nowhere.
  await page.locator('#recipe tbody input').nth(2).fill('-5');
  await settled(host);
  assert.deepEqual(await page.$$eval('#recipe tbody td.pct', (cells) => cells.map((cell) => cell.textContent)), [
    '33.33',
    '66.67',
    '',
  ]);
  assert.equal(host.callsOf('solve_formulation').at(-1).args.req.items.length, 2);

  // With every weight at 0 nothing is sent and the empty state returns.
  const sent = host.callsOf('solve_formulation').length;
  await page.evaluate(() => {
    for (const field of document.querySelectorAll('#recipe tbody input')) {
      field.value = '0';
      field.dispatchEvent(new Event('input'));
    }
  });
  await settled(host);
  assert.equal(host.callsOf('solve_formulation').length, sent);
  assert.equal(await page.isVisible('#results-empty'), true);
  assert.deepEqual(await tileTexts(page), []);
  assert.equal(await page.isDisabled('#btn-normalize'), true);

  // Removing a line rebuilds the grid.
  await page.click('#recipe tbody tr:nth-child(2) button');
  assert.deepEqual(await page.$$eval('#recipe tbody td:first-child', (cells) => cells.map((c) => c.textContent)), [
    'Ammonium perchlorate (AP)',
    'Aluminum (pure crystaline)',
  ]);
});

test('the roles offer one choice per base ingredient and keep an answer whose ingredient has left', async (t) => {
  const host = await open(t);
  const { page } = host;
  await enterRecipe(host, [
    ['AMMONIUM PERCHLORATE (AP) 400 MICRON', 50],
    ['AMMONIUM PERCHLORATE (AP)', 20],
    ['R45 HTPB (UTC)', 20],
  ]);
  const options = (id) => page.$$eval(`#${id} option`, (all) => all.map((option) => [option.value, option.textContent]));
  assert.deepEqual(await options('role-binder'), [
    ['', 'Not recorded'],
    ['AMMONIUM PERCHLORATE (AP)', 'Ammonium perchlorate (AP)'],
    ['R45 HTPB (UTC)', 'R45 HTPB (UTC)'],
  ]);
  assert.deepEqual((await options('role-bonding')).slice(0, 2), [
    ['', 'Not recorded'],
    ['(none)', 'None in this formulation'],
  ]);
  assert.equal(
    await page.textContent('#roles-note'),
    "Ombrel reads R45 HTPB (UTC) as the binder from the library's categories. " +
      'Naming them here records them as your answer rather than a guess.',
  );

  await page.selectOption('#role-binder', 'R45 HTPB (UTC)');
  assert.equal(await page.isHidden('#roles-note'), true);
  await page.locator('#recipe tbody input').nth(2).fill('0');
  assert.equal(await page.inputValue('#role-binder'), '');
  assert.equal(await page.textContent('#roles-note'), 'Ombrel cannot tell which ingredient is the binder. ' +
    'Naming them here records them as your answer rather than a guess.');
  await page.locator('#recipe tbody input').nth(2).fill('20');
  assert.equal(await page.inputValue('#role-binder'), 'R45 HTPB (UTC)');

  // A line whose ingredient the list no longer holds is shown but never solved.
  await page.evaluate(() => {
    recipe.push({ index: 999999, grams: 5 });
    renderRecipe();
    scheduleSolve();
  });
  await settled(host);
  assert.equal(await page.textContent('#recipe tbody tr:last-child td'), 'Unknown ingredient');
  assert.equal(host.callsOf('solve_formulation').at(-1).args.req.items.length, 3);
});

test('names from outside are shown as text, never as markup', async (t) => {
  const host = await open(t);
  const { page } = host;
  const saved = await host.command('save_custom_ingredient', {
    input: { id: null, name: 'My <b>binder</b>', formula: 'C4 H6', dhf_cal_g: 0, density_g_cc: 0.9, category: 'Binder' },
  });
  assert.ok(saved.ok, saved.error);
  await page.evaluate(() => loadLibrary());
  await page.evaluate((id) => addIngredient(id), saved.result);
  await page.locator('#recipe tbody input').first().fill('10');
  assert.equal(await page.textContent('#recipe tbody td'), 'My <b>binder</b>');
  assert.equal(await page.locator('#view-formulation b').count(), 0);
  assert.deepEqual(await page.$$eval('#role-binder option', (all) => all.map((option) => option.textContent)), [
    'Not recorded',
    'My <b>binder</b>',
  ]);
  assert.match(await page.textContent('#roles-note'), /^Ombrel reads My <b>binder<\/b> as the binder/);
});

test('a solved recipe and each details tab in light and dark: laid out within the window and readable', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1440, height: 1000 } });
    await enterRecipe(host, THREE_LINES);
    await settled(host);
    await host.page.evaluate(() => document.activeElement?.blur());
    await host.page.screenshot({ path: path.join(folder, `formulation-${scheme}.png`) });
    await assertPicture(host.page, 'body', scheme);
    for (const tab of ['stations', 'products', 'mixture', 'smoke', 'nozzle']) {
      await host.page.click(`#tab-${tab}`);
      await host.page.locator('#details').screenshot({ path: path.join(folder, `formulation-${scheme}-${tab}.png`) });
      await assertPicture(host.page, '#details', scheme);
    }
    assert.deepEqual(host.pageErrors, []);
  }
});

test('c* and nozzle efficiencies redraw the result as delivered figures without a new solve', async (t) => {
  const host = await open(t);
  const { page } = host;
  await enterRecipe(host, THREE_LINES);
  await settled(host);
  const solves = host.callsOf('solve_formulation').length;
  const isp = await page.evaluate(() => lastResult.shifting.isp_s);

  await page.click('#model-settings summary');
  await page.fill('#eff-cstar', '95');
  const [first] = await tileTexts(page);
  assert.deepEqual([first.label, first.value], ['Specific impulse (delivered)', fixed(isp * 0.95, 1)]);
  const rowLabels = () =>
    page.$$eval('#panel-nozzle tbody td:first-child', (cells) => cells.map((cell) => cell.textContent));
  assert.deepEqual((await rowLabels()).slice(-2), [
    'Delivered Isp (s), at 95.0% of ideal',
    'Delivered c* (ft/s), at 95.0% of ideal',
  ]);

  await page.fill('#nozzle-angle', '15');
  assert.equal((await rowLabels()).at(-2), 'Delivered Isp (s), at 93.4% of ideal, including 98.3% for a 15.0° cone');
  assert.equal(await page.textContent('#model-summary'), 'CEA · 95% c* · 100% nozzle · 15° cone');
  await page.fill('#nozzle-angle', '90');
  await page.fill('#eff-cstar', '150');
  assert.equal(await page.textContent('#model-summary'), 'CEA · 100% c* · 100% nozzle · no cone');
  assert.equal((await tileTexts(page))[0].label, 'Specific impulse (shifting)');
  assert.equal(host.callsOf('solve_formulation').length, solves);
});

test('the detail tabs answer the arrow, Home and End keys and remember the open tab', async (t) => {
  const host = await open(t);
  const { page } = host;
  await enterRecipe(host, THREE_LINES.slice(0, 2));
  await settled(host);
  const selected = () => page.$$eval('#details [role="tab"][aria-selected="true"]', (tabs) => tabs.map((tab) => tab.id));
  const shown = () => page.$$eval('#detail-body > [role="tabpanel"]:not([hidden])', (panels) => panels.map((p) => p.id));

  await page.focus('#tab-nozzle');
  await page.keyboard.press('End');
  assert.deepEqual([await selected(), await shown()], [['tab-properties'], ['panel-properties']]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tab-properties');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await selected(), ['tab-nozzle']);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await selected(), ['tab-smoke']);
  assert.equal(await page.evaluate(() => readPreference(PREF_DETAIL_TAB)), 'smoke');

  await host.reload();
  assert.deepEqual(await selected(), ['tab-smoke']);
  await page.evaluate(() => writePreference(PREF_DETAIL_TAB, 'nonsense'));
  await host.reload();
  assert.deepEqual(await selected(), ['tab-nozzle']);
});

test('the smoke, trail and flame-colour paragraphs and the mixture block', async (t) => {
  const { page } = await openPage(t, { answer: STARTUP });
  const appearance = (fields) => ({
    condensed_wt: 0,
    condensed: [],
    soot_wt: 0,
    glow_wt: 0,
    hcl_wt: 0,
    hf_wt: 0,
    h2o_wt: 10,
    smoke: 'MinimumSmoke',
    emitters: [],
    ...fields,
  });
  const smoke = (fields) => page.evaluate((a) => smokeParagraphs(a).map((p) => p.textContent), appearance(fields));

  assert.deepEqual(await smoke({ condensed_wt: 0.04 }), [
    'Minimum smoke. The exhaust has no liquid or solid particles to speak of, so it leaves the nozzle clear.',
    'It has no hydrogen chloride or fluoride, so no secondary trail is expected.',
  ]);
  assert.deepEqual((await smoke({ hcl_wt: 0.6, hf_wt: 0.5, smoke: 'ReducedSmoke' }))[1],
    'It carries 0.6% hydrogen chloride and 0.5% hydrogen fluoride, which draws moisture out of the air into a white ' +
      'trail behind the motor. The trail is heaviest in cold or humid weather and can be absent on a warm, dry day.');
  assert.deepEqual(
    (await smoke({ hcl_wt: 0.3 }))[1],
    'It carries only 0.3% hydrogen chloride, too little for much of a secondary trail.',
  );
  assert.deepEqual(
    (
      await smoke({
        condensed_wt: 42.1,
        condensed: [['K2CO3(L)', 30], ['SRO(cr)', 10], ['C(gr)', 2]],
        soot_wt: 2.04,
        smoke: 'Smoky',
      })
    )[0],
    'Smoky. 42.1% of the exhaust by mass is liquid or solid particles (K2CO3(l) and SrO(cr)), including 2.0% soot. ' +
      'These are the smoke you see leaving the nozzle.',
  );

  // A red sugar motor: 20 % potassium and 3 % strontium, no chlorine; strontium hydroxide emits in
  // the chamber only.
  const red = {
    total_mass_g: 100,
    gram_atoms: [['H', 5], ['C', 2], ['O', 4], ['K', 20 / 39.098], ['SR', 3 / 87.62]],
    appearance: appearance({
      condensed_wt: 30,
      glow_wt: 0.5,
      soot_wt: 0.6,
      emitters: [
        { species: 'SrOH', element: 'strontium', color: 'orange-red', chamber_ppm: 850.4, exhaust_ppm: 0.2 },
        { species: 'K', element: 'potassium', color: 'lilac', chamber_ppm: 0.4, exhaust_ppm: 0.1 },
      ],
    }),
  };
  const paragraphs = await page.evaluate((r) => colorParagraphs(r).map((p) => p.textContent), red);
  assert.deepEqual(paragraphs, [
    'Flame color. Expect an orange-red flame, dulled by soot. The potassium (lilac) is too weak to show beside it. ' +
      'Contains potassium (lilac, 20.0% of the propellant), strontium (orange-red, 3.0% of the propellant). ' +
      'There is no chlorine, so the paler oxide and hydroxide colors are more likely.',
    'Equilibrium finds these color emitters in the gas: SrOH (orange-red) 850 ppm in the chamber. By the nozzle exit ' +
      'the gas has cooled and the element has condensed into salt droplets; these evaporate and emit again as the ' +
      'plume burns in air, which is where the color you see comes from.',
    'Soot adds yellow-orange light and dulls the color.',
    'The expected color is judged from how much of each color-giving element the recipe holds and what would wash ' +
      'it out. How bright and how pure it is depends on the plume burning again in air, which this does not model. ' +
      'A trace of sodium, present in most technical-grade chemicals, adds yellow that no recipe shows.',
  ]);

  const mixture = await page.evaluate(() => {
    const block = mixtureBlock({ balance: { oxygen_balance_pct: -0.02, equivalence_ratio: 1.01, unknown: ['BI'] } });
    return [...block.querySelectorAll('td')].map((cell) => cell.textContent).concat(block.querySelector('p').textContent);
  });
  assert.deepEqual(mixture, [
    'Oxygen balance',
    '0.0%',
    'Equivalence ratio (φ, fuel over oxidizer)',
    '1.010',
    'It is close to stoichiometric: just enough oxygen to burn every fuel element completely. ' +
      'Left out, with no usual product known: Bi.',
  ]);
  assert.equal(await page.evaluate(() => mixtureBlock({}).childElementCount), 0);
});
