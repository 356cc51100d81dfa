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
  assert.equal(await page.evaluate(() => {
    ebModel = 'M-SRV';
    const done = stepState(2);
    ebModel = 'M-MA';
    return done;
  }), false);

  // The density note.
  await panel.locator('li[data-step="3"] .eb-step-head').click();
  assert.equal(await panel.locator('.eb-density').textContent(), 'Using the theoretical density.');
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
  await host.waitForCalls('erosive_readiness', asked + 4);
  assert.deepEqual(host.pageErrors, []);
});

test('with every step done the guide opens on the review with every head ticked', async (t) => {
  const host = await openWorkbench(t, 'M-MA');
  const { page } = host;
  await page.evaluate(() => {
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
    '7 of 7 steps done. This takes days, not minutes: close it and come back, and it resumes where you left off.');
  assert.match(await panel.locator('li.open .eb-step-body').textContent(), /^◉ Characterized — nothing missing\.Every value is from a source good enough to rely on\.Publish to Brakel$/);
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
