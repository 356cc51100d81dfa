// The Erosive burning box under the Properties table: what it says without a registry or with a broken
// one, a constant form per method of the fixture registry read by the real erosive_registry, the sets
// those forms keep, their documents for Brakel, and the sets in the recipe file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const script = loadPageScript();
const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const FIXTURE = fileURLToPath(new URL('../fixtures/eb-methods.json', import.meta.url));

test('stored sets open cleaned: unreadable sets dropped, parameters as text or numbers', () => {
  script(`loadSets({
    'M-A': {params: {mode: 'specified', beta: null, gamma: '0.5', delta: {}, off: false, blank: ' ', on: true, list: [1]},
            provenance: 'computed', source: {kind: 'citation', ref: 'paper', note: 'dropped'}, tests: ['T1', 2],
            updated: '2026-01-01T00:00:00Z', calibration: {r2: 0.9}, validation: 'not a list'},
    'M-B': {provenance: 'measured'},
    'M-C': {params: [1, 2]},
    'M-D': {params: {}, provenance: 'measured', source: 'paper'},
    'M-E': 'nothing',
  })`);
  const sets = plain(script('erosiveSets'));
  assert.deepEqual(Object.keys(sets), ['M-A', 'M-D']);
  assert.deepEqual(sets['M-A'], {
    params: { mode: 'specified', beta: 0, gamma: '0.5', off: 0, blank: 0, on: 1 },
    provenance: 'fitted',
    source: { kind: 'citation', ref: 'paper', note: '' },
    tests: ['T1', '2'],
    updated: '2026-01-01T00:00:00Z',
    calibration: { r2: 0.9 },
  });
  assert.deepEqual(sets['M-D'], { params: {}, provenance: 'measured', source: { kind: 'user', ref: '', note: '' }, tests: [], updated: '' });
  script('loadSets(JSON.parse(\'{"__proto__": {"params": {"__proto__": 2}}}\'))');
  assert.deepEqual(plain(script('[Object.keys(erosiveSets), Object.keys(erosiveSets.__proto__.params)]')), [['__proto__'], ['__proto__']]);
  script('loadSets([])');
  assert.deepEqual(plain(script('Object.keys(erosiveSets)')), []);
});

async function ingredientId(host, name) {
  const { result } = await host.command('list_ingredients');
  return result.find((ingredient) => ingredient.name === name).index;
}

// A page whose Documents/Velmora holds `registry` (text) as eb-methods.json, or nothing; solved and
// showing the Properties tab.
async function openWith(t, registry) {
  const host = await openPage(t, { answer: STARTUP, load: false });
  if (registry !== null) {
    fs.mkdirSync(path.join(host.home, 'Documents', 'Velmora'), { recursive: true });
    fs.writeFileSync(path.join(host.home, 'Documents', 'Velmora', 'eb-methods.json'), registry);
  }
  await host.load();
  const { page } = host;
  for (const [at, [name, grams]] of [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]].entries()) {
    await page.evaluate((index) => addIngredient(index), await ingredientId(host, name));
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
  await page.click('#tab-properties');
  await host.waitForCalls('erosive_registry', 2);
  await page.waitForFunction(() => registryState !== null && document.querySelector('#readiness h3') !== null);
  return host;
}

const box = (page) => page.locator('#readiness');

test('without a registry the box says so; a broken one shows its error and no forms', async (t) => {
  for (const [registry, expected, className] of [
    [null, /^Brakel has not published a method registry, so Ombrel cannot say what any erosive-burning model needs\. It looks for eb-methods\.json in the Velmora folder under Documents\. Install or run Brakel, then reopen this tab\.$/, 'muted'],
    ['{', /^The method registry could not be read: .* at line 1 column \d+$/, 'error'],
  ]) {
    const host = await openWith(t, registry);
    const { page } = host;
    assert.equal(await box(page).locator('h3').textContent(), 'Erosive burning');
    const line = box(page).locator('p');
    assert.equal(await line.count(), 1);
    assert.match(await line.textContent(), expected);
    assert.equal(await line.getAttribute('class'), className);
    assert.equal(await box(page).locator('table').count(), 0);
    assert.deepEqual(host.pageErrors, []);
  }
});

test('each fixture method with constants has its form; typing keeps the caret and the sets follow', async (t) => {
  const host = await openWith(t, fs.readFileSync(FIXTURE, 'utf8'));
  const { page } = host;
  assert.match(await box(page).textContent(), /Open Erosive Burning/);
  assert.match(await box(page).textContent(), /Each model's own constants for this propellant, from Brakel fixture's registry\. Ombrel stores them; Brakel fits them\./);
  const methods = await box(page).locator('table.sets tr').evaluateAll((rows) =>
    rows.map((row) => [row.dataset.code, row.querySelector('strong').textContent, [...row.querySelectorAll('label')].map((label) => label.firstChild.textContent)]));
  assert.deepEqual(methods, [
    ['M-LR', 'Lateral-rate model (fixture)', ['alpha', 'beta', 'h_model W/(m2 K)', 'from', 'source']],
    ['M-MA', 'Mode-switch model (fixture)', ['k_mode', 'k', 'g_th kg/(m2 s)', 'from', 'source']],
    ['M-KG', 'Provisional model (fixture)', ['c1', 'c2', 'from', 'source']],
    ['M-MP', 'Mass-flux power model (fixture)', ['m', 'e', 'order', 'from', 'source']],
  ]);

  // The built-in field registry's KN-sugar band gives the middle of 600 to 900 K.
  assert.equal(await page.evaluate(() => estimatorFor('T_surface').value), 750);

  // Each constant's words come from the readiness rules' answer for its model.
  await page.waitForFunction(() => document.querySelector('#readiness label[data-constant="alpha"] .set-state').textContent !== '');
  const alpha = page.getByLabel('alpha for M-LR');
  assert.equal(await alpha.getAttribute('placeholder'), '0.7');
  assert.equal(await alpha.getAttribute('title'), 'Augmentation coefficient. Literature default 0.7, not calibrated for this propellant.');
  assert.equal(await page.getByLabel('beta for M-LR').getAttribute('title'), 'Exponent scale, fixed by the paper. Universal: fixed by the paper, nothing to supply.');
  assert.equal(await page.getByLabel('h_model for M-LR').getAttribute('placeholder'), 'computed');
  assert.equal(await page.getByLabel('h_model for M-LR').getAttribute('title'), "Computed from the propellant's properties.");
  assert.deepEqual(await page.getByLabel('k_mode for M-MA').locator('option').allTextContents(), ['computed (registry)', 'computed', 'fitted']);

  // Typing stores at every keystroke and leaves the box where it is.
  await alpha.click();
  await alpha.pressSequentially('0.75');
  assert.equal(await alpha.evaluate((node) => node === document.activeElement), true);
  assert.deepEqual(await page.evaluate(() => [erosiveSets['M-LR'].params.alpha, erosiveSets['M-LR'].provenance]), [0.75, 'literature']);
  await page.getByLabel('Where the M-LR parameters came from').selectOption('measured');
  const [document] = await page.evaluate(() => erosiveSetDocuments());
  assert.deepEqual([document.method, document.method_version, document.params, document.provenance, document.fitted_from_tests],
    ['M-LR', '3', { alpha: 0.75 }, 'measured', []]);

  // A choice: stored, then removed by the empty option, which deletes the hand-started set.
  await page.getByLabel('k_mode for M-MA').selectOption('fitted');
  assert.equal(await page.evaluate(() => erosiveSets['M-MA'].params.k_mode), 'fitted');
  assert.equal(await page.evaluate(() => erosiveSetDocuments()[1].method_version), null);
  await page.getByLabel('k_mode for M-MA').selectOption('');
  assert.equal(await page.evaluate(() => 'M-MA' in erosiveSets), false);

  // Clearing the only constant deletes the set; a set with only a source stays in the recipe, unpublished.
  await page.getByLabel('alpha for M-LR').fill('');
  assert.equal(await page.evaluate(() => 'M-LR' in erosiveSets), false);
  await page.getByLabel('Source of the M-MA parameters').pressSequentially('Smith 2003');
  const kept = await page.evaluate(() => [currentRecipe().erosive_sets?.['M-MA']?.source, erosiveSetDocuments().length]);
  assert.deepEqual(kept, [{ kind: 'user', ref: 'Smith 2003', note: '' }, 0]);

  // The sets travel in the recipe file, and come back in the order they left: the list published for
  // Brakel, and with it the publication's fingerprint, is the same after a save and a reopen. The set of
  // M-MP is made before that of M-KG.
  await page.getByLabel('m for M-MP').fill('0.9');
  await page.getByLabel('m for M-MP').press('Tab');
  await page.getByLabel('c1 for M-KG').fill('1.6');
  await page.getByLabel('c1 for M-KG').press('Tab');
  const order = () => page.evaluate(() => [Object.keys(erosiveSets), erosiveSetDocuments().map((one) => one.method)]);
  const before = await order();
  assert.deepEqual(before, [['M-KG', 'M-MA', 'M-MP'], ['M-KG', 'M-MP']]);
  const file = path.join(host.home, 'Documents', 'Sets.omrec');
  host.dialogs('save_recipe', [file]);
  await page.click('#btn-save-menu');
  await page.click('#btn-save');
  await page.waitForFunction(() => $('status').textContent.startsWith('saved to '));
  assert.deepEqual(Object.keys(JSON.parse(fs.readFileSync(file, 'utf8')).erosive_sets), ['M-KG', 'M-MA', 'M-MP']);
  await page.click('#btn-new');
  assert.deepEqual(await page.evaluate(() => Object.keys(erosiveSets)), []);
  host.dialogs('open_recipe', [file]);
  await page.click('#btn-open');
  await page.waitForFunction(() => lastResult !== null && 'M-MP' in erosiveSets);
  assert.deepEqual(await order(), before);
  assert.equal(await page.getByLabel('m for M-MP').inputValue(), '0.9');
  assert.equal(await page.getByLabel('Source of the M-MA parameters').inputValue(), 'Smith 2003');

  if (process.env.OMBREL_SCREENSHOTS) {
    await page.setViewportSize({ width: 1440, height: 2400 });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await box(page).screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `erosive-box-${scheme}.png`) });
    }
  }
  assert.deepEqual(host.pageErrors, []);
});

test("a registry's names, notes and choices reach the page as text", async (t) => {
  const hostile = '<img src=x onerror=alert(1)>';
  const registry = JSON.parse(fs.readFileSync(FIXTURE, 'utf8'));
  registry.generator = '<b>Brakel</b>';
  const method = registry.methods.find((entry) => entry.code === 'M-MA');
  method.name = hostile;
  method.params[0].allowed = [hostile, 'fitted'];
  method.params[0].note = hostile;
  const host = await openWith(t, JSON.stringify(registry));
  const { page } = host;
  const row = box(page).locator('tr[data-code="M-MA"]');
  assert.equal(await row.locator('strong').textContent(), hostile);
  assert.equal(await page.getByLabel('k_mode for M-MA').locator('option').nth(1).textContent(), hostile);
  assert.equal(await page.getByLabel('k_mode for M-MA').getAttribute('title'), hostile);
  assert.match(await box(page).textContent(), /from <b>Brakel<\/b>'s registry/);
  assert.equal(await box(page).locator('img, b').count(), 0);
  assert.deepEqual(host.pageErrors, []);
});

test('the box and the checklist give a constant one state, before and after an edit', async (t) => {
  const host = await openWith(t, fs.readFileSync(FIXTURE, 'utf8'));
  const { page } = host;
  const inBox = async (code, name) => {
    await page.evaluate(() => {
      showView('formulation');
      showDetailTab('properties');
    });
    const label = box(page).locator(`label[data-code="${code}"][data-constant="${name}"]`);
    await page.waitForFunction(
      ([c, n]) => document.querySelector(`#readiness label[data-code="${c}"][data-constant="${n}"] .set-state`)?.textContent !== '' &&
        currentReadiness(c) !== null,
      [code, name],
    );
    return [await label.locator('.set-state').textContent(), await label.locator('input').getAttribute('placeholder')];
  };
  const inChecklist = async (code, name) => {
    await page.click('button.nav[data-view="erosive"]');
    await page.locator('#eb-model').selectOption(code);
    await host.quiet();
    return page.locator(`#eb-body tr.eb-row[data-key="${name}"] td`).first().textContent();
  };
  // The registry gives m a default, but its policy says it can only come from a fit; h_model is marked
  // fitted-only, but its policy computes it from the gas properties.
  for (const [code, name, state, placeholder] of [
    ['M-MP', 'm', '❌ Missing', 'from fitting'],
    ['M-LR', 'h_model', '⚠ Caveat', 'computed'],
  ]) {
    assert.deepEqual(await inBox(code, name), [state, placeholder], `${code} ${name}`);
    assert.equal(await inChecklist(code, name), state, `${code} ${name}`);
  }

  // A value typed into the box: both follow it.
  await inBox('M-MP', 'm');
  await page.getByLabel('m for M-MP').fill('0.9');
  await page.getByLabel('m for M-MP').press('Tab');
  await page.waitForFunction(() => currentReadiness('M-MP')?.rows.find((row) => row.key === 'm').value === 0.9);
  assert.equal((await inBox('M-MP', 'm'))[0], '⚠ Caveat');
  assert.equal(await inChecklist('M-MP', 'm'), '⚠ Caveat');
  assert.deepEqual(host.pageErrors, []);
});
