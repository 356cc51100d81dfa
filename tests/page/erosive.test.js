// The Erosive Burning page against the real erosive_registry, erosive_fields and erosive_readiness with
// the fixture method registry: what it says without a solve or a registry, the model pulldown and the
// model remembered per recipe, the documents it sends, a failed readiness call, the matrix of all
// models and the evidence line of a model's constants.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const FIXTURE = fs.readFileSync(fileURLToPath(new URL('../fixtures/eb-methods.json', import.meta.url)), 'utf8');

async function ingredientId(host, name) {
  const { result } = await host.command('list_ingredients');
  return result.find((ingredient) => ingredient.name === name).index;
}

// Builds and solves a KN-sorbitol recipe.
async function solveSugar(host) {
  const { page } = host;
  await page.evaluate(() => showView('formulation'));
  for (const [at, [name, grams]] of [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]].entries()) {
    await page.evaluate((index) => addIngredient(index), await ingredientId(host, name));
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
}

// A page whose Documents/Velmora holds `registry` (text) as eb-methods.json, or nothing.
// The recipe name is typed on the Formulation page.
function nameRecipe(page, name) {
  return page.evaluate((text) => {
    $('recipe-name').value = text;
  }, name);
}

async function openWith(t, registry, { solve = true, init = null } = {}) {
  const host = await openPage(t, { answer: STARTUP, load: false });
  if (registry !== null) {
    fs.mkdirSync(path.join(host.home, 'Documents', 'Velmora'), { recursive: true });
    fs.writeFileSync(path.join(host.home, 'Documents', 'Velmora', 'eb-methods.json'), registry);
  }
  if (init) await host.context.addInitScript(init);
  await host.load();
  if (solve) await solveSugar(host);
  await host.page.evaluate(() => showView('erosive'));
  return host;
}

const body = (page) => page.locator('#eb-body');

// The hue in degrees of a computed "rgb(r, g, b)" colour.
function hue(colour) {
  const [r, g, b] = colour.match(/\d+/g).slice(0, 3).map((part) => Number(part) / 255);
  const high = Math.max(r, g, b);
  const range = high - Math.min(r, g, b);
  if (range === 0) return 0;
  const sector = high === r ? ((g - b) / range + 6) % 6 : high === g ? (b - r) / range + 2 : (r - g) / range + 4;
  return sector * 60;
}
const status = (page) => page.locator('#eb-status');

// The document of the last request for a method.
function lastDocument(host, code) {
  const calls = host.callsOf('erosive_readiness').filter((call) => call.args.req.method.code === code);
  assert.ok(calls.length > 0, `no request for ${code}`);
  return calls.at(-1).args.req.document;
}

test('without a solve, a registry or a readable registry the page says so, and how to go on', async (t) => {
  for (const [registry, solve, expected, className, onward] of [
    [FIXTURE, false, /^Build a formulation on the Formulation page first\. This page works on the recipe that is open\.$/, 'muted', null],
    [null, true, /^Brakel has not published a method registry, so Ombrel cannot say what any erosive-burning model needs\. It looks for eb-methods\.json in the Velmora folder under Documents\. Install or run Brakel, then come back to this page\.$/, 'muted', 'Look again'],
    ['{', true, /^The method registry could not be read: .* at line 1 column \d+$/, 'error', 'Read it again'],
  ]) {
    const host = await openWith(t, registry, { solve });
    const { page } = host;
    const lines = body(page).locator('p');
    assert.match(await lines.first().textContent(), expected);
    assert.equal(await lines.first().getAttribute('class'), className);
    assert.equal(await body(page).locator('table').count(), 0);
    assert.equal(await status(page).textContent(), '');
    assert.equal(await page.locator('#eb-campaign').isHidden(), true);
    assert.equal(host.callsOf('erosive_readiness').length, 0);
    assert.deepEqual(await body(page).locator('button').allTextContents(), onward ? [onward] : []);
    if (onward) {
      // The way on: the file put right where the page says it looks, then the button.
      const file = path.join(host.home, 'Documents', 'Velmora', 'eb-methods.json');
      if (registry !== null) assert.ok((await lines.nth(1).textContent()).startsWith(`Ombrel reads ${file}. `));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, FIXTURE);
      await body(page).locator('button', { hasText: onward }).click();
      await page.waitForFunction(() => document.querySelector('#eb-body table.eb-checklist') !== null);
    }
    assert.deepEqual(host.pageErrors, []);
  }
});

test('the pulldown groups the models, reads their state and remembers the choice per recipe', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  const select = page.locator('#eb-model');
  assert.equal(await select.getAttribute('aria-label'), 'Erosive burning model');
  assert.deepEqual(await select.locator('optgroup').evaluateAll((groups) => groups.map((group) => group.label)),
    ['Erosive-burning models', 'No erosive model']);
  assert.deepEqual(await select.locator('optgroup').nth(1).locator('option').evaluateAll((options) => options.map((o) => o.value)), ['M-SRV']);
  // The first model that is not the control is chosen; every model has its state.
  assert.equal(await select.inputValue(), 'M-LR');
  const texts = await select.locator('option').allTextContents();
  const results = await page.evaluate(() => Object.keys(ebReady).sort());
  assert.deepEqual(results, ['M-KG', 'M-LR', 'M-MA', 'M-MP', 'M-SRV']);
  const [lr] = texts;
  const { status_label: label, missing_count: missing } = await page.evaluate(() => ebReady['M-LR']);
  assert.ok(missing > 0);
  assert.equal(lr, `Lateral-rate model (fixture) ○ ${label} (${missing} missing)`);
  assert.equal(await select.locator('option[value="M-MA"]').getAttribute('title'),
    'Made-up model whose film coefficient is computed or fitted, as its setting says.');

  // A choice is remembered under the trimmed recipe name, an unnamed recipe under "(untitled)".
  await nameRecipe(page, '  Mix A  ');
  await select.selectOption('M-MA');
  await page.waitForFunction(() => 'M-MA' in ebReady);
  await nameRecipe(page, '');
  await select.selectOption('M-MP');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('ombrel.ebModel'))), { 'Mix A': 'M-MA', '(untitled)': 'M-MP' });

  // The page comes back on Formulation, so the model is settled on the next entry.
  await page.evaluate(() => showView('formulation'));
  await host.reload();
  await solveSugar(host);
  await nameRecipe(page, 'Mix A');
  await page.evaluate(() => showView('erosive'));
  assert.equal(await select.inputValue(), 'M-MA');
  assert.equal(await page.locator('#eb-subject').textContent(), 'Mix A');

  // Storage that refuses: nothing is remembered and nothing else changes.
  const blocked = await openWith(t, FIXTURE, {
    init: () => {
      Storage.prototype.getItem = () => {
        throw new Error('denied');
      };
      Storage.prototype.setItem = () => {
        throw new Error('denied');
      };
    },
  });
  assert.equal(await blocked.page.locator('#eb-model').inputValue(), 'M-LR');
  await blocked.page.locator('#eb-model').selectOption('M-MA');
  await blocked.page.waitForFunction(() => 'M-MA' in ebReady);
  assert.match(await status(blocked.page).textContent(), /^[○◑●◉] /);
  assert.equal(await blocked.page.locator('#eb-subject').textContent(), 'untitled formulation');
  assert.deepEqual(blocked.pageErrors, []);
  assert.deepEqual(host.pageErrors, []);
});

test('the documents carry where each value came from, the law in force and each model its own constants', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  // A pin without a reference, and a saved law of two firings over 300 to 500 psi with R² 0.93.
  await page.evaluate(() => {
    pinProperty('rho_p', { value: 1700, provenance: 'measured' });
    loadLaws([{ id: 'law_t', label: 'Saved', a: 0.03, n: 0.35, r2: 0.93, valid_psi: [300, 500], tests: ['T1', 'T2'], provenance: 'fitted' }], 'law_t');
    return refreshErosive();
  });
  const document = lastDocument(host, 'M-LR');
  assert.deepEqual(document.values.rho_p, { value: 1700, provenance: 'measured', reasons: [], detail: 'your own figure' });
  assert.equal(document.values.T_flame.provenance, 'computed');
  assert.equal(document.values.T_flame.detail, "Ombrel's own calculation");
  const a = (25.4 * 0.03 * 145.037738 ** 0.35).toFixed(3);
  assert.deepEqual(document.values.burn_rate_law, {
    value: null,
    provenance: 'fitted',
    reasons: ['fit_below_acceptance'],
    detail: `a ${a} mm/s at 1 MPa, n 0.350 · 2 firings · fewer than three firings, R² 0.930, below 0.95, pressure span 1.67x, below 2x`,
  });
  assert.deepEqual([document.class, document.run_conditions, document.calibrated, document.validated], ['kn_sugar', null, false, false]);
  const request = host.callsOf('erosive_readiness').at(-1).args.req;
  assert.equal(request.from_document, false);
  assert.equal(request.fields.fields.length > 0, true);

  // A law that names no firings has no firing shortfall; a pin with a reference sends it.
  await page.evaluate(() => {
    pinProperty('rho_p', { source: { ref: 'grain 3, weighed' } });
    loadLaws([{ id: 'law_u', a: 0.03, n: 0.35, r2: 0.99, valid_psi: [300, 900], provenance: 'literature' }], 'law_u');
    return refreshErosive();
  });
  const second = lastDocument(host, 'M-LR');
  assert.equal(second.values.rho_p.detail, 'grain 3, weighed');
  assert.deepEqual([second.values.burn_rate_law.detail, second.values.burn_rate_law.reasons], [`a ${a} mm/s at 1 MPa, n 0.350`, []]);

  // In the matrix every model sends its own set.
  await page.evaluate(() => {
    setParam('M-LR', 'alpha', 0.75);
    setParam('M-MA', 'k_mode', 'fitted');
    erosiveSets['M-MA'].provenance = 'fitted';
  });
  await page.click('#eb-all');
  await host.quiet();
  assert.deepEqual(lastDocument(host, 'M-LR').constants, { alpha: { value: 0.75, provenance: 'literature', fitted: false } });
  assert.deepEqual(lastDocument(host, 'M-MA').constants, { k_mode: { choice: 'fitted', provenance: 'fitted' } });
  assert.deepEqual([lastDocument(host, 'M-KG').constants, lastDocument(host, 'M-KG').calibrated], [{}, false]);
  assert.deepEqual(host.pageErrors, []);
});

test('a failed readiness call shows its error; the derived conductivity shows among the properties', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  host.fail('erosive_readiness', 'The rules could not run.');
  await page.evaluate(() => refreshErosive());
  const headline = status(page).locator('.eb-headline');
  assert.equal(await headline.textContent(), 'The rules could not run.');
  assert.equal(await headline.getAttribute('class'), 'eb-headline status-error');
  assert.equal(await body(page).locator('tr.eb-row').count(), 0);

  // The way on: ask again once the rules can answer.
  host.restore('erosive_readiness');
  await status(page).locator('button', { hasText: 'Try again' }).click();
  await page.waitForFunction(() => ebReady['M-LR'].status !== 'error' && document.querySelector('#eb-body tr.eb-row') !== null);
  await page.locator('#eb-model').selectOption('M-MA');
  await page.waitForFunction(() => ebReady['M-MA']?.status !== 'error' && document.querySelector('#eb-body tr[data-key="lambda_gas"]'));
  const group = await body(page).locator('tr[data-key="lambda_gas"]').evaluate((row) => {
    let at = row.previousElementSibling;
    while (at && !at.classList.contains('group')) at = at.previousElementSibling;
    return at?.firstChild.firstChild.textContent;
  });
  assert.equal(group, 'Propellant properties for this model');
  assert.deepEqual(await body(page).locator('thead th').allTextContents(), ['State', 'Input', 'Value', 'Where it came from', '', '']);
  // Met rows carry their number, with the unit on a line of its own.
  const flame = body(page).locator('tr[data-key="T_flame"]');
  assert.match(await flame.locator('td').nth(0).textContent(), /^✅ Met$/);
  assert.match(await flame.locator('td').nth(2).textContent(), /^[\d,]+\.\dK$/);
  // Met and missing read apart by colour as well as by icon and word, in both themes: hues a third of the
  // colour wheel apart at least, where an orange met beside a red missing was hard to tell.
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    const [met, missing] = await page.evaluate(() =>
      ['met', 'missing'].map((state) => getComputedStyle(document.querySelector(`#eb-body td.state-${state}`)).color));
    const apart = Math.abs(hue(met) - hue(missing));
    assert.ok(Math.min(apart, 360 - apart) >= 60, `${scheme}: ${met} beside ${missing}`);
  }
  assert.deepEqual(host.pageErrors, []);
});

test('the matrix lines every model up against the recipe', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  await page.click('#eb-all');
  await page.waitForFunction(() => document.querySelector('#eb-body table.eb-matrix') !== null);
  const toggle = page.locator('#eb-all');
  assert.deepEqual([await toggle.textContent(), await toggle.getAttribute('aria-pressed')], ['One model', 'true']);
  assert.equal(await status(page).textContent(), 'All models. Switch back for the full checklist of one.');
  assert.equal(await body(page).locator('p').first().textContent(),
    'Every model against this formulation. A dash means the model does not use that input. Click any cell for help on it.');
  const matrix = body(page).locator('table.eb-matrix');
  assert.deepEqual(await matrix.locator('thead th').allTextContents(), ['Input', 'M-LR', 'M-MA', 'M-KG ◌', 'M-MP ◌']);
  assert.equal(await matrix.locator('thead th').nth(1).getAttribute('title'), 'Lateral-rate model (fixture)');
  assert.deepEqual(await matrix.locator('tfoot tr').evaluateAll((rows) => rows.map((row) => row.firstChild.textContent)), ['Status', 'Inputs needed']);
  const needed = await matrix.locator('tfoot tr').nth(1).locator('td').allTextContents();
  assert.deepEqual(needed.slice(1), await page.evaluate(() => ['M-LR', 'M-MA', 'M-KG', 'M-MP'].map((code) => String(ebReady[code].missing_count))));

  // M-KG asks for no solid thermal properties: a dash for T_surface.
  const surface = matrix.locator('tr[data-key="T_surface"] td');
  assert.equal(await surface.nth(3).textContent(), '–');
  assert.equal(await surface.nth(3).getAttribute('title'), 'Not used by this model');
  assert.match(await surface.nth(2).getAttribute('title'), /^(Missing|Caveat|Met|Info|Blocked): ./);
  // Within a group the keys follow their labels.
  const groups = await matrix.locator('tbody tr').evaluateAll((rows) => {
    const found = [];
    for (const row of rows) {
      if (row.classList.contains('group')) found.push({ title: row.firstChild.firstChild.textContent, labels: [] });
      else found.at(-1).labels.push(row.firstChild.textContent);
    }
    return found;
  });
  assert.deepEqual(groups.map((group) => group.title).slice(0, 2), ['Base', 'Propellant properties for this model']);
  for (const { labels } of groups) assert.deepEqual(labels, [...labels].sort((x, y) => x.localeCompare(y)));
  // A cell opens the row's help.
  await matrix.locator('tr[data-key="mu_gas"] td button').first().click();
  assert.equal(await page.evaluate(() => currentView()), 'help');

  await page.evaluate(() => showView('erosive'));
  await toggle.click();
  assert.deepEqual([await toggle.textContent(), await toggle.getAttribute('aria-pressed')], ['All models', 'false']);
  // The button turns at once; the checklist is drawn when the model's readiness has come back.
  await page.waitForFunction(() => document.querySelector('#eb-body table.eb-checklist') !== null);
  assert.equal(await body(page).locator('table.eb-checklist').count(), 1);
  assert.equal(await body(page).locator('table.eb-matrix').count(), 0);

  if (process.env.OMBREL_SCREENSHOTS) {
    await page.setViewportSize({ width: 1440, height: 1600 });
    for (const [all, name] of [[false, 'checklist'], [true, 'matrix']]) {
      if (all !== (await page.evaluate(() => ebAllModels))) await toggle.click();
      await page.waitForFunction((want) => ebAllModels === want && document.querySelector(want ? '.eb-matrix' : '.eb-checklist'), all);
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.locator('#view-erosive').screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `erosive-${name}-${scheme}.png`) });
      }
    }
  }
  assert.deepEqual(host.pageErrors, []);
});

test('the evidence line reads both spellings of a calibration and its validations alike', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  const law = await page.evaluate(() => {
    loadLaws([{ id: 'law_t', a: 0.03, n: 0.35, r2: 0.99, valid_psi: [300, 900], tests_used: 4, provenance: 'fitted' }], 'law_t');
    return { a_mm_s: a_to_si(0.03, 0.35), n: 0.35, p_ref_Pa: 1e6 };
  });
  const batches = [{ id: 'vmb_0123456789abcdef01234567', revision: 3 }];
  const common = { window: 'early_erosive', metric: 'log_pressure', residual: 0.01234, batches, basis: { law } };
  const spellings = [
    {
      calibration: { ...common, tests: ['T1', 'T2'], app: 'Brakel 1.2' },
      validation: [{ test: 'T3', error_pct: -12.5, pass: false, tolerance_pc: 10 }, { test: 'T4', error_pct: 3, pass: true, tolerance_pc: 10 }],
    },
    {
      calibration: { ...common, test_ids: ['T1', 'T2'], app_version: 'Brakel 1.2' },
      validation: [{ test_id: 'T3', peak_error_pc: -12.5, pass: false, tolerance_pc: 10 }, { test_id: 'T4', peak_error_pc: 3, pass: true, tolerance_pc: 10 }],
    },
  ];
  const a = (25.4 * 0.03 * 145.037738 ** 0.35).toFixed(3);
  const expected =
    'Calibrated from 2 firings of batch vmb_01234567… (revision 3) · early erosive window · residual 0.0123 (log pressure) · Brakel 1.2' +
    ' · Validation failed · 1 of 2 firings inside ±10% · T3: -12.5% at peak, under-predicted, the unsafe direction' +
    `Relative to the law a ${a} mm/s at 1.00 MPa, n 0.350, the one in force.`;
  for (const set of spellings) {
    await page.evaluate((stored) => {
      loadSets({ 'M-LR': { params: { alpha: 0.8 }, provenance: 'fitted', ...stored } });
      return refreshErosive();
    }, set);
    assert.equal(await status(page).locator('.eb-evidence').textContent(), expected);
    assert.deepEqual(await status(page).locator('.eb-evidence strong').allTextContents(), ['Calibrated', 'Validation failed']);
    // Calibrated, so the line above does not ask for the calibration the evidence shows.
    assert.doesNotMatch(await status(page).locator('.eb-headline').textContent(), /calibrat/);
  }
  assert.equal(lastDocument(host, 'M-LR').calibrated, true);

  // Fitted against another law, and a search that ran out.
  await page.evaluate((stored) => {
    loadLaws([{ id: 'law_v', a: 0.05, n: 0.4, provenance: 'fitted' }], 'law_v');
    stored.calibration.exhausted = true;
    loadSets({ 'M-LR': { params: { alpha: 0.8 }, provenance: 'fitted', calibration: stored.calibration } });
    return refreshErosive();
  }, spellings[1]);
  const evidence = status(page).locator('.eb-evidence');
  assert.match(await evidence.locator('p').first().textContent(), /^Calibration did not settle from 2 firings/);
  const warnings = await evidence.locator('p.warn').allTextContents();
  assert.match(warnings[0], new RegExp(`^These constants were fitted against a ${a} mm/s at 1\\.00 MPa, n 0\\.350; the law in force here is now .*\\. They are wrong against the law now in force: put the old law back in force on the Burn Rate page, or calibrate again in Brakel\\.$`));
  assert.match(warnings[1], /^The search ran out before it settled, so these are the best constants it reached/);
  assert.equal(lastDocument(host, 'M-LR').calibration_exhausted, true);
  assert.match(await status(page).locator('.eb-headline').textContent(), / · calibrate again to characterize$/);

  // Settled, but against a law no longer in force: not calibrated for the law there is now.
  await page.evaluate((stored) => {
    delete stored.calibration.exhausted;
    loadSets({ 'M-LR': { params: { alpha: 0.8 }, provenance: 'fitted', calibration: stored.calibration } });
    return refreshErosive();
  }, spellings[1]);
  assert.equal(lastDocument(host, 'M-LR').calibrated, false);
  assert.match(await status(page).locator('.eb-headline').textContent(), / · calibrate again against the law in force to characterize$/);

  // Validations held to different limits are not all said to be inside the first one's.
  await page.evaluate(() => {
    loadSets({ 'M-LR': { params: { alpha: 0.8 }, validation: [{ test_id: 'T3', peak_error_pc: 7, pass: false, tolerance_pc: 5 }, { test_id: 'T4', peak_error_pc: 3, pass: true, tolerance_pc: 10 }] } });
    return refreshErosive();
  });
  assert.equal(await status(page).locator('.eb-evidence').textContent(), 'Validation failed · 1 of 2 firings inside their limits · T3: +7.0% at peak');

  // A set without either shows no evidence at all.
  await page.evaluate(() => {
    loadSets({ 'M-LR': { params: { alpha: 0.8 } } });
    return refreshErosive();
  });
  assert.equal(await status(page).locator('.eb-evidence').count(), 0);
  assert.deepEqual(host.pageErrors, []);
});

test('a provisional model is a state of its own in the pulldown, the checklist and the matrix', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  // M-MP is not marked provisional in the registry, but nobody has checked its citation, so the rules
  // call it provisional. Here they also find nothing missing: it must still not read as ready.
  host.intercept('erosive_readiness', async (args, forward) => {
    const answer = await forward();
    if (answer.ok && answer.result.method === 'M-MP') {
      answer.result.rows = answer.result.rows.filter((row) => row.state !== 'missing');
      Object.assign(answer.result, { status: 'can_predict', status_label: 'Can predict', mark: '●', missing_count: 0 });
    }
    return answer;
  });
  await page.locator('#eb-model').selectOption('M-MP');
  await host.quiet();
  await page.waitForFunction(() => ebReady['M-MP']?.status === 'can_predict' && document.querySelector('#eb-body tr.eb-row') !== null);
  assert.equal(await page.evaluate(() => ebReady['M-MP'].provisional), true);
  assert.equal(await page.locator('#eb-model option[value="M-MP"]').textContent(), 'Mass-flux power model (fixture) ◌ Provisional: can predict');
  const headline = status(page).locator('.eb-headline');
  assert.match(await headline.textContent(), /^◌ Provisional: can predict — /);
  assert.equal(await headline.getAttribute('class'), 'eb-headline status-provisional');
  assert.match(await status(page).locator('p.warn').first().textContent(), /^◌ Provisional — not verified\. /);

  // A constant that a provisional method fixes shows as provisional, not as settled information.
  await page.locator('#eb-model').selectOption('M-KG');
  await host.quiet();
  const constant = body(page).locator('tr.eb-row[data-key="c1"] td').first();
  assert.equal(await constant.textContent(), '◌ Provisional');
  assert.equal(await constant.getAttribute('class'), 'eb-state state-provisional');

  await page.click('#eb-all');
  await page.waitForFunction(() => document.querySelector('#eb-body table.eb-matrix') !== null);
  const matrix = body(page).locator('table.eb-matrix');
  const footer = await matrix.locator('tfoot tr').first().locator('td').evaluateAll((cells) => cells.map((cell) => [cell.textContent, cell.className]));
  assert.deepEqual(footer[4], ['◌ Provisional: can predict', 'status-provisional']);
  assert.equal(await matrix.locator('tr[data-key="c1"] td').nth(3).textContent(), '◌');
  assert.deepEqual(host.pageErrors, []);
});

test('both registries are read again each time the page is shown', async (t) => {
  const host = await openWith(t, FIXTURE);
  const { page } = host;
  const velmora = path.join(host.home, 'Documents', 'Velmora');
  assert.equal(await body(page).locator('.draft-note').count(), 1);
  await page.evaluate(() => showView('formulation'));

  // While the page is away, Brakel rewrites its method registry and publishes a field registry.
  const registry = JSON.parse(FIXTURE);
  registry.methods[0].display_name = 'Lateral-rate model, revised';
  registry.methods = registry.methods.filter((method) => method.code !== 'M-KG');
  fs.writeFileSync(path.join(velmora, 'eb-methods.json'), JSON.stringify(registry));
  const { result: fields } = await host.command('erosive_fields');
  fields.registry.fields.find((field) => field.key === 'rho_p').label = 'Density of the cast grain';
  fs.writeFileSync(path.join(velmora, 'eb-fields.json'), JSON.stringify(fields.registry));

  await page.evaluate(() => showView('erosive'));
  await page.waitForFunction(() => document.querySelector('#eb-body tr.eb-row[data-key="rho_p"] strong')?.textContent === 'Density of the cast grain');
  const options = await page.locator('#eb-model option').evaluateAll((all) => all.map((option) => [option.value, option.textContent]));
  assert.deepEqual(options.map(([code]) => code), ['M-LR', 'M-MA', 'M-MP', 'M-SRV']);
  assert.match(options[0][1], /^Lateral-rate model, revised /);
  assert.equal(await body(page).locator('.draft-note').count(), 0);
  assert.deepEqual(host.pageErrors, []);
});
