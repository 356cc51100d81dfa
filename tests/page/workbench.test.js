// The Erosive Burning checklist's actions, its value entry and model settings, and the guided mode, against
// the real erosive_readiness with the fixture method registry.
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

async function solveSugar(host) {
  const { page } = host;
  await page.evaluate(() => showView('formulation'));
  const { result } = await host.command('list_ingredients');
  for (const [at, [name, grams]] of [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]].entries()) {
    await page.evaluate((index) => addIngredient(index), result.find((ingredient) => ingredient.name === name).index);
    await page.locator('#recipe tbody input').nth(at).fill(String(grams));
  }
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
}

// A solved KN-sorbitol recipe on the Erosive Burning page with `model` chosen.
async function openWorkbench(t, model) {
  const host = await openPage(t, { answer: STARTUP, load: false });
  fs.mkdirSync(path.join(host.home, 'Documents', 'Velmora'), { recursive: true });
  fs.writeFileSync(path.join(host.home, 'Documents', 'Velmora', 'eb-methods.json'), FIXTURE);
  await host.load();
  await solveSugar(host);
  await host.page.evaluate(() => showView('erosive'));
  await choose(host, model);
  return host;
}

async function choose(host, model) {
  const { page } = host;
  await page.locator('#eb-model').selectOption(model);
  // Drawn once the readiness asked for it has come back; an earlier model's answer is not enough.
  await host.quiet();
  await page.waitForFunction((code) => code in ebReady && document.querySelector('#eb-body tr.eb-row') !== null, model);
}

const row = (page, key) => page.locator(`#eb-body tr.eb-row[data-key="${key}"]`);

function actionsOf(page, key) {
  return row(page, key).locator('td.eb-actions button').allTextContents();
}

test('each row offers the actions its state allows', async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  for (const [key, actions] of [
    ['T_surface', ['Enter value', 'Use the KN-sugar default', 'Why?', 'How do I get this?']],
    ['Pr', ['Replace', 'Why ⚠?', 'How do I get this?']],
    ['T_flame', []],
    // Fixed by the paper: nothing is wrong, so there is no "Why?".
    ['g_th', ['How do I get this?']],
  ]) {
    assert.deepEqual(await actionsOf(page, key), actions, key);
  }
  const enter = row(page, 'T_surface').locator('button', { hasText: 'Enter value' });
  assert.equal(await enter.getAttribute('title'), 'Type the figure in, with where it came from.');
  assert.match(await row(page, 'T_surface').locator('button', { hasText: 'default' }).getAttribute('title'), /^The middle of the KN-sugar range/);

  await row(page, 'T_surface').locator('button', { hasText: 'How do I get this?' }).click();
  assert.equal(await page.evaluate(() => [currentView(), $('help-erosive-solid').classList.contains('help-flash')]).then(String), 'help,true');
  await page.evaluate(() => showView('erosive'));

  // The user's own value: Change and Remove, whose tooltip says whether Ombrel has a figure to go back to.
  await page.evaluate(() => {
    pinProperty('rho_p', { value: 1800, provenance: 'measured', source: { ref: 'grain 1' } });
    pinProperty('T_surface', { value: 820, provenance: 'literature', source: { ref: 'a handbook' } });
    return refreshErosive();
  });
  assert.deepEqual(await actionsOf(page, 'rho_p'), ['Change', 'Remove']);
  assert.equal(await row(page, 'rho_p').locator('button', { hasText: 'Remove' }).getAttribute('title'),
    "Stop using your value and go back to Ombrel's own figure. Yours is kept in its history.");
  assert.deepEqual((await actionsOf(page, 'T_surface')).slice(0, 2), ['Change', 'Remove']);
  assert.equal(await row(page, 'T_surface').locator('button', { hasText: 'Remove' }).getAttribute('title'),
    'Remove the value you entered. It is kept in its history and can be restored.');
  await row(page, 'rho_p').locator('button', { hasText: 'Remove' }).click();
  await page.waitForFunction(() => pinOf('rho_p') === null && ebReady['M-MA'].rows.find((r) => r.key === 'rho_p').provenance === 'computed');
  assert.equal(await page.evaluate(() => pinHistory.rho_p.at(-1).value), 1800);

  // A missing constant: entered or explained, never estimated.
  await choose(host, 'M-MP');
  assert.deepEqual(await actionsOf(page, 'm'), ['Enter value', 'How is it calibrated?', 'Why?', 'How do I get this?']);
  await row(page, 'm').locator('button', { hasText: 'How is it calibrated?' }).click();
  assert.equal(await page.evaluate(() => currentView()), 'help');
  assert.deepEqual(host.pageErrors, []);
});

test('owner texts, units and the reasons in full', async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  const owners = await page.evaluate(() =>
    [
      ['Brakel › Burn › Port', 'met'],
      ['Brakel › Burn › Port', 'missing'],
      ['ombrel › Burn Rate › Law in force', 'missing'],
      ['ombrel › Burn Rate › Law in force', 'met'],
      ['Ombrel › Formulation › Erosive Burning', 'missing'],
      ['', 'missing'],
    ].map(([owner, state]) => ownerText({ owner, state })),
  );
  assert.deepEqual(owners, [
    'Entered in Brakel › Burn › Port',
    'Entered in Brakel › Burn › Port',
    'On the Burn Rate page: Law in force',
    null,
    null,
    null,
  ]);
  const goes = await page.evaluate(() =>
    rowActions({ key: 'burn_rate_law', state: 'missing', kind: 'input', reasons: ['absent'], owner: 'Ombrel › Burn Rate › Law' })
      .map((node) => node.textContent));
  assert.deepEqual(goes.slice(-2), ['Go to Burn Rate', 'On the Burn Rate page: Law']);
  assert.equal(await page.evaluate(() => valueCell({ key: 'x', value: 2, unit: '1' }).querySelectorAll('div').length), 1);

  // lambda_gas waits on two inputs the document leaves out.
  host.intercept('erosive_readiness', (args, forward) => {
    for (const key of ['cp_gas', 'mu_gas', 'lambda_gas']) delete args.req.document.values[key];
    return forward();
  });
  await page.evaluate(() => refreshErosive());
  await row(page, 'lambda_gas').locator('button', { hasText: /^Why/ }).click();
  const why = page.locator('#eb-body tr.eb-why');
  assert.equal(await why.locator('li').first().textContent(), 'Waiting on other inputs.');
  assert.equal(await why.locator('p').textContent(),
    'Blocked by Gas specific heat and Gas viscosity at chamber temperature. Supply those and this follows.');
  await row(page, 'lambda_gas').locator('button', { hasText: /^Why/ }).click();
  assert.equal(await why.count(), 0);
  assert.deepEqual(host.pageErrors, []);
});

test('values and constants entered in the checklist', async (t) => {
  const host = await openWorkbench(t, 'M-LR');
  const { page } = host;
  // The estimate, then a measured value over it.
  await page.evaluate(() => {
    applyEstimate('rho_p');
    return refreshErosive();
  });
  await row(page, 'rho_p').locator('button', { hasText: 'Replace' }).click();
  const value = page.getByLabel('Value for Propellant density', { exact: true });
  assert.equal(await value.evaluate((node) => node === document.activeElement), true);
  assert.equal(await page.locator('#eb-body tr.eb-entry label').first().textContent(), 'Value (kg/m3)');
  assert.equal(await page.locator('#eb-body tr.eb-entry select').inputValue(), 'estimated');
  assert.match(await page.locator('#eb-body tr.eb-entry').textContent(), /The value it has now is kept in its history, and can be restored\./);
  await value.fill('abc');
  await page.locator('#eb-body tr.eb-entry button', { hasText: 'Save' }).click();
  assert.equal(await page.locator('#eb-body .eb-entry-error').textContent(), 'Enter a number.');
  assert.equal(await value.evaluate((node) => node === document.activeElement), true);
  assert.equal(await page.evaluate(() => pinOf('rho_p').provenance), 'estimated');
  await value.fill('1800');
  await page.locator('#eb-body tr.eb-entry select').selectOption('measured');
  await page.getByLabel('Source for Propellant density', { exact: true }).fill('grain 2');
  await page.getByLabel('Source for Propellant density', { exact: true }).press('Enter');
  await page.waitForFunction(() => ebEditing === null && ebReady['M-LR'].rows.find((r) => r.key === 'rho_p').state === 'met');
  assert.deepEqual(await page.evaluate(() => [pinOf('rho_p').value, pinOf('rho_p').provenance, pinOf('rho_p').source.ref]), [1800, 'measured', 'grain 2']);

  // A constant goes into the model's set with its provenance, and a new source only when one is given.
  await row(page, 'alpha').locator('button', { hasText: 'Replace' }).click();
  assert.deepEqual(await page.locator('#eb-body tr.eb-entry select option').evaluateAll((options) => options.map((o) => o.value)),
    ['fitted', 'measured', 'literature', 'estimated', 'synthetic', 'fictitious']);
  await page.getByLabel('Value for alpha', { exact: true }).fill('0.82');
  await page.locator('#eb-body tr.eb-entry select').selectOption('fitted');
  await page.getByLabel('Source for alpha', { exact: true }).fill('T1,T2');
  await page.locator('#eb-body tr.eb-entry button', { hasText: 'Save' }).click();
  await page.waitForFunction(() => ebEditing === null && ebReady['M-LR'].rows.find((r) => r.key === 'alpha').value === 0.82);
  assert.deepEqual(await page.evaluate(() => erosiveSets['M-LR']), {
    params: { alpha: 0.82 }, provenance: 'fitted', source: { kind: 'test', ref: 'T1,T2', note: '' }, tests: [],
    updated: await page.evaluate(() => erosiveSets['M-LR'].updated),
  });
  await page.evaluate(() => {
    ebEditing = 'h_model';
    renderErosive();
  });
  await page.getByLabel('Value for h_model', { exact: true }).fill('12');
  await page.getByLabel('Value for h_model', { exact: true }).press('Enter');
  await page.waitForFunction(() => erosiveSets['M-LR'].params.h_model === 12);
  assert.deepEqual(await page.evaluate(() => erosiveSets['M-LR'].source), { kind: 'test', ref: 'T1,T2', note: '' });

  // A key the Properties table does not keep.
  await choose(host, 'M-KG');
  const owner = await page.evaluate(() => {
    ebEditing = 'particles';
    renderErosive();
    return ebReady['M-KG'].rows.find((r) => r.key === 'particles').owner || 'another app';
  });
  assert.equal(await page.locator('#eb-body tr.eb-entry').textContent(), `Ombrel has no field for particles yet. It is entered in ${owner}.`);

  if (process.env.OMBREL_SCREENSHOTS) {
    await choose(host, 'M-MA');
    await page.setViewportSize({ width: 1440, height: 1500 });
    await row(page, 'T_surface').locator('button', { hasText: 'Enter value' }).click();
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.locator('#view-erosive').screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `erosive-entry-${scheme}.png`) });
    }
  }
  assert.deepEqual(host.pageErrors, []);
});

test('a model setting stores its choice and changes what the model asks for', async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  const setting = page.getByLabel('k_mode for Mode-switch model (fixture)');
  assert.equal(await page.locator('#eb-body .eb-settings h3').textContent(), 'Model settings');
  assert.equal(await setting.inputValue(), 'computed');
  assert.equal(await setting.getAttribute('title'), 'Where the film coefficient comes from.');
  assert.equal(await row(page, 'k_solid').count(), 1);
  await setting.selectOption('fitted');
  await page.waitForFunction(() => !ebReady['M-MA'].rows.some((r) => r.key === 'k_solid'));
  assert.equal(await page.evaluate(() => erosiveSets['M-MA'].params.k_mode), 'fitted');
  assert.equal(await row(page, 'k_solid').count(), 0);
  assert.equal(await page.getByLabel('k_mode for Mode-switch model (fixture)').inputValue(), 'fitted');
  assert.deepEqual(host.pageErrors, []);
});

test('the guide follows the checklist; only the first step is ticked by hand', async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  const panel = page.locator('#eb-guide-panel');
  const heads = () => panel.locator('.eb-step-mark').allTextContents();
  await page.click('#eb-guide');
  assert.equal(await page.getAttribute('#eb-guide', 'aria-expanded'), 'true');
  assert.equal(await panel.getAttribute('aria-label'), 'Guided setup');
  assert.equal(await panel.locator('li.open').getAttribute('data-step'), '1');

  // Step 1 by its tick box, kept for this recipe and model only.
  await page.check('#guide-done-1');
  assert.equal((await heads())[0], '✔');
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('ombrel.ebGuide'))), { '(untitled)|M-MA|1': true });
  await choose(host, 'M-LR');
  assert.equal((await heads())[0], '1');
  await choose(host, 'M-MA');
  assert.equal((await heads())[0], '✔');

  // Step 4 is done with T_surface met while k_solid is still missing; no thermochemistry rows, no step 2.
  await page.evaluate(() => {
    pinProperty('T_surface', { value: 820, provenance: 'literature', source: { ref: 'a handbook' } });
    return refreshErosive();
  });
  assert.equal(await page.evaluate(() => ebReady['M-MA'].rows.find((r) => r.key === 'k_solid').state), 'missing');
  assert.equal(await page.evaluate(() => stepState(4)), true);
  // The computed constant waits on inputs without a value, optional ones among them: each can be typed in.
  await panel.locator('li[data-step="6"] .eb-step-head').click();
  const waits = await page.evaluate(() => ebReady['M-MA'].rows.find((r) => r.key === 'k').blocked_by);
  assert.deepEqual(waits, ['c_solid', 'k_solid', 'surface_roughness_m']);
  assert.deepEqual(await panel.locator('li[data-key="k"] button').allTextContents(),
    await page.evaluate((keys) => keys.map((key) => `Enter ${labelFor(key).toLowerCase()}`), waits));
  await panel.locator('li[data-key="k"] button').first().click();
  assert.equal(await page.locator('#eb-body tr.eb-entry .pin-value').getAttribute('aria-label'), `Value for ${await page.evaluate(() => labelFor('c_solid'))}`);

  // A model that asks for no thermochemistry has nothing to do in that step.
  assert.equal(await page.evaluate(() => {
    ebModel = 'M-SRV';
    const done = stepState(2);
    ebModel = 'M-MA';
    return done;
  }), true);

  // The density note; the theoretical density, met as it may be, does not finish the step.
  await panel.locator('li[data-step="3"] .eb-step-head').click();
  assert.equal(await panel.locator('.eb-density').textContent(), 'Using the theoretical density.');
  assert.deepEqual(await page.evaluate(() => [ebReady['M-MA'].rows.find((r) => r.key === 'rho_p').state, stepState(3)]), ['met', false]);
  await page.evaluate(() => {
    pinProperty('rho_p', { value: (computedValue('rho_p') * 1.6) / 1.8, provenance: 'measured' });
    return refreshErosive();
  });
  assert.equal(await panel.locator('.eb-density').textContent(), '88.9% of theoretical. Below 90%: that is voids, or a mass or a dimension is wrong.');
  assert.equal(await panel.locator('.eb-density').getAttribute('class'), 'warn eb-density');

  // Running at a pressure: the one set, or the one typed, in the unit shown.
  await panel.locator('li[data-step="2"] .eb-step-head').click();
  const solves = host.callsOf('solve_formulation').length;
  const asked = host.callsOf('erosive_readiness').length;
  await panel.getByLabel('Chamber pressure for the solve').fill('');
  await panel.locator('button', { hasText: 'Run at this pressure' }).click();
  await page.waitForFunction((n) => solveSeq > 0 && $('pc').value !== '', solves);
  await host.waitForCalls('solve_formulation', solves + 1);
  // The run redraws the guide when the readiness has come back: the pressure is typed into the new box.
  await host.quiet();
  const before = host.callsOf('solve_formulation').at(-1).args.req.chamber_psi;
  assert.equal(host.callsOf('solve_formulation').at(-2).args.req.chamber_psi, before);
  await page.evaluate(() => setUnitSystem('si', false));
  await panel.getByLabel('Chamber pressure for the solve').fill('6.9');
  await panel.locator('button', { hasText: 'Run at this pressure' }).click();
  // The unit switch may schedule a solve of its own: wait for the one at the typed pressure.
  await page.waitForFunction(() => $('pc').value === '6.9');
  const atTyped = (call) => Math.abs(call.args.req.chamber_psi - 6.9 * 145.037738) < 1e-6;
  for (let waited = 0; !host.callsOf('solve_formulation').slice(solves + 1).some(atTyped); waited += 10) {
    assert.ok(waited < 5000, 'no solve at the typed pressure');
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  await host.waitForCalls('erosive_readiness', asked + 5);
  assert.deepEqual(host.pageErrors, []);
});

test('with every step done the guide opens on the review with every head ticked', async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  await page.evaluate(() => {
    pinProperty('rho_p', { value: 1800, provenance: 'measured', source: { ref: 'grain 1' } });
    ebGuideOpen = true;
    ebGuideStep = 1;
    renderGuide();
  });
  await page.check('#guide-done-1');
  await page.click('#eb-guide');
  // A result in which every row is met.
  host.intercept('erosive_readiness', async (args, forward) => {
    const answer = await forward();
    if (!answer.ok) return answer;
    for (const one of answer.result.rows) one.state = 'met';
    for (const key of ['rho_p', 'burn_rate_law', 'T_surface', 'c_solid', 'surface_roughness_m']) {
      if (!answer.result.rows.some((one) => one.key === key)) answer.result.rows.push({ key, role: 'propellant', state: 'met', reasons: [], blocked_by: [], label: key });
    }
    answer.result.rows.push({ key: 'k', role: 'constant', state: 'met', reasons: [], blocked_by: [], label: 'k' });
    answer.result.missing_count = 0;
    answer.result.status = 'characterized';
    answer.result.status_label = 'Characterized';
    return answer;
  });
  await page.evaluate(() => refreshErosive());
  await page.click('#eb-guide');
  const panel = page.locator('#eb-guide-panel');
  assert.deepEqual(await panel.locator('.eb-step-mark').allTextContents(), ['✔', '✔', '✔', '✔', '✔', '✔', '✔']);
  assert.equal(await panel.locator('li.open').getAttribute('data-step'), '7');
  assert.equal(await panel.locator('p.small').first().textContent(),
    '7 of 7 steps done: Mode-switch model (fixture) has everything it asks for from this propellant.');
  assert.match(await panel.locator('li.open .eb-step-body').textContent(), /^◉ Characterized — nothing missing\.Every value is from a source good enough to rely on\.Nothing is left to do for this model\.Publish to Brakel$/);
  if (process.env.OMBREL_SCREENSHOTS) {
    await page.setViewportSize({ width: 1440, height: 1400 });
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.locator('#view-erosive').screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `erosive-guide-${scheme}.png`) });
    }
  }
  await panel.getByLabel('Close the guide').click();
  assert.equal(await panel.isHidden(), true);
  assert.equal(await page.getAttribute('#eb-guide', 'aria-expanded'), 'false');
  assert.deepEqual(host.pageErrors, []);
});

test("every model's state follows each change, wherever it was made", async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  const option = (code) => page.locator(`#eb-model option[value="${code}"]`).textContent();
  const missing = await page.evaluate(() => ebReady['M-MP'].missing_count);
  assert.match(await option('M-MP'), new RegExp(`\\(${missing} missing\\)$`));

  // The surface temperature entered in one model's checklist is one input fewer for the other model too.
  await row(page, 'T_surface').locator('button', { hasText: 'Enter value' }).click();
  await page.locator('#eb-body tr.eb-entry .pin-value').fill('900');
  await page.locator('#eb-body tr.eb-entry button', { hasText: 'Save' }).click();
  await host.quiet();
  assert.match(await option('M-MP'), new RegExp(`\\(${missing - 1} missing\\)$`));

  // A value pinned on the Properties tab: back on this page, every model has followed it.
  await page.click('button.nav[data-view="formulation"]');
  await page.click('#tab-properties');
  await page.getByLabel('Your value for Burning surface roughness', { exact: true }).fill('0.00001');
  await page.getByLabel('Your value for Burning surface roughness', { exact: true }).press('Tab');
  await page.click('button.nav[data-view="erosive"]');
  await host.quiet();
  assert.match(await option('M-MP'), new RegExp(`\\(${missing - 2} missing\\)$`));
  assert.deepEqual(host.pageErrors, []);
});

// The points of a law r = 0.03 p^0.35 (psi, in/s) from 300 to 1000 psi: R² of 1 and a span above 3.
const LAW_POINTS = [300, 600, 1000].map((p) => [String(p), (0.03 * p ** 0.35).toFixed(4)]);

test('the guide takes a reference formulation to seven steps of seven', async (t) => {
  const host = await openPage(t, { answer: STARTUP, load: false });
  fs.mkdirSync(path.join(host.home, 'Documents', 'Velmora'), { recursive: true });
  fs.writeFileSync(path.join(host.home, 'Documents', 'Velmora', 'eb-methods.json'), FIXTURE);
  await host.load();
  const { page } = host;
  await page.setViewportSize({ width: 1280, height: 860 });
  await page.click('button.nav[data-view="library"]');
  await page.locator('.card.preset', { has: page.locator('h3', { hasText: /^AP\/HTPB 80\/20$/ }) }).locator('button', { hasText: 'Load' }).click();
  await page.waitForFunction(() => lastResult !== null && solveTimer === null);
  await page.click('button.nav[data-view="erosive"]');
  await host.quiet();
  assert.equal(await page.locator('#eb-model').inputValue(), 'M-LR');

  const panel = page.locator('#eb-guide-panel');
  const marks = () => panel.locator('.eb-step-mark').allTextContents();
  const openStep = async (step) => {
    if ((await panel.locator(`li[data-step="${step}"].open`).count()) === 0) await panel.locator(`li[data-step="${step}"] .eb-step-head`).click();
  };
  // Types a value into the checklist's entry box that a guide action opened, and saves it.
  const enter = async (key, value, provenance, source) => {
    const entry = page.locator('#eb-body tr.eb-entry');
    assert.equal(await entry.locator('.pin-value').evaluate((node) => node === document.activeElement), true);
    await entry.locator('.pin-value').fill(String(value));
    await entry.locator('select').selectOption(provenance);
    await entry.locator('input.wide').fill(source);
    await entry.locator('button', { hasText: 'Save' }).click();
    await host.quiet();
    await page.waitForFunction((k) => ebEditing === null && ebReady['M-LR'].rows.find((r) => r.key === k).state === 'met', key);
  };

  await page.click('#eb-guide');
  await page.check('#guide-done-1');
  // The model asks for no solid thermal properties: nothing to do there.
  assert.deepEqual(await marks(), ['✔', '2', '3', '✔', '5', '6', '7']);

  // Thermochemistry: the estimated gas properties replaced by figures from a source.
  await openStep(2);
  for (const [key, value] of [['Pr', 0.7], ['cp_gas', 1900], ['mu_gas', 0.00008]]) {
    await panel.locator(`li[data-step="2"] li[data-key="${key}"] button`, { hasText: 'Replace' }).click();
    await enter(key, value, 'literature', 'a handbook, table 4');
  }
  assert.equal((await marks())[1], '✔');

  // The density as cast, weighed and measured.
  await openStep(3);
  await panel.locator('button', { hasText: 'Enter the measured density' }).click();
  await enter('rho_p', 1700, 'measured', 'grain 1, weighed and measured');
  assert.equal((await marks())[2], '✔');

  // The burn-rate law, from points typed on the Burn Rate page.
  await openStep(5);
  await panel.locator('button', { hasText: 'Enter pressure and rate points' }).click();
  assert.equal(await page.evaluate(() => currentView()), 'burn');
  const points = page.locator('#manual-points');
  assert.equal(await points.locator('input').first().evaluate((node) => node === document.activeElement), true);
  for (const [i, [pressure, rate]] of LAW_POINTS.entries()) {
    await points.getByLabel('Pressure (psi)').nth(i).fill(pressure);
    await points.getByLabel('Burn rate (in/s)').nth(i).fill(rate);
  }
  await points.locator('button', { hasText: 'Keep this as a law' }).and(page.locator(':enabled')).click();
  await page.locator('input[type="radio"][aria-label^="Use Fit of 3 points"]').check();
  await page.click('button.nav[data-view="erosive"]');
  await host.quiet();
  assert.equal((await marks())[4], '✔');

  // The model's constant, fitted from firings elsewhere; the computed one follows the gas properties.
  await openStep(6);
  await panel.locator('li[data-step="6"] li[data-key="alpha"] button', { hasText: 'Replace' }).click();
  await enter('alpha', 0.82, 'fitted', 'T1, T2');
  assert.equal(await page.evaluate(() => ebReady['M-LR'].rows.find((r) => r.key === 'h_model').state), 'met');

  assert.deepEqual(await marks(), ['✔', '✔', '✔', '✔', '✔', '✔', '✔']);
  await page.click('#eb-guide');
  await page.click('#eb-guide');
  assert.equal(await panel.locator('li.open').getAttribute('data-step'), '7');
  assert.equal(await panel.locator('.eb-guide-summary').textContent(),
    '7 of 7 steps done: Lateral-rate model (fixture) has everything it asks for from this propellant.');
  assert.match(await panel.locator('li.open .eb-step-body').textContent(),
    /^● Can predict — nothing missing\.Every value is from a source good enough to rely on\.The model can predict\. To characterize it, what is left happens outside this page: a calibration against your own erosive firings, which Brakel fits and sends back here\./);
  assert.equal(await page.locator('#eb-status .eb-headline').textContent(), '● Can predict — calibration test needed to characterize');

  if (process.env.OMBREL_SCREENSHOTS) {
    for (const [width, height] of [[1280, 860], [960, 720]]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `erosive-guide-done-${width}.png`) });
    }
  }
  assert.deepEqual(host.pageErrors, []);
});
