// The unit switch: typed pressures are converted, not reinterpreted, and the choice is stored.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { STARTED } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

function pressureFields(page) {
  return page.evaluate(() => ({
    pc: $('pc').value,
    pe: $('pe').value,
    labels: [$('pc-label').textContent, $('pe-label').textContent],
    steps: [$('pc').step, $('pe').step],
    select: $('unit-system').value,
    burn: $('burn-units').value,
  }));
}

test('switching units converts what was typed and back, leaves a blank field blank, and stores the choice', async (t) => {
  const host = await openPage(t, { answer: STARTED, fail: { get_settings: 'Not now' } });
  const { page } = host;
  await page.fill('#pc', '1000');
  await page.fill('#pe', '');

  await page.selectOption('#unit-system', 'si');
  assert.deepEqual(await pressureFields(page), {
    pc: '6.894757',
    pe: '',
    labels: ['Chamber pressure (MPa)', 'Exit pressure (MPa)'],
    steps: ['0.5', '0.01'],
    select: 'si',
    burn: 'si',
  });

  await page.fill('#pe', '0.101325');
  await page.selectOption('#unit-system', 'imperial');
  assert.deepEqual(await pressureFields(page), {
    pc: '1000',
    pe: '14.7',
    labels: ['Chamber pressure (psi)', 'Exit pressure (psi)'],
    steps: ['50', '0.1'],
    select: 'imperial',
    burn: 'imperial',
  });

  // The request to the native side is always in psi, whatever is shown.
  await page.selectOption('#unit-system', 'si');
  const request = await page.evaluate(() => baseRequest());
  assert.ok(Math.abs(request.chamber_psi - 1000) < 1e-3, `chamber ${request.chamber_psi} psi`);

  assert.deepEqual(
    host.callsOf('set_settings').map((call) => call.args),
    [{ settings: { units: 'si' } }, { settings: { units: 'imperial' } }, { settings: { units: 'si' } }],
  );
  assert.equal(await page.evaluate(() => U.P()), 'MPa');
});

test('stored settings choose the unit system at start-up without storing it again', async (t) => {
  const cases = [
    [{ units: 'si' }, 'si'],
    [{}, 'imperial'],
    [{ units: 'SI' }, 'imperial'],
    [{ units: 7, other: true }, 'imperial'],
    [null, 'imperial'],
  ];
  for (const [settings, expected] of cases) {
    const host = await openPage(t, { answer: { ...STARTED, get_settings: settings } });
    const fields = await pressureFields(host.page);
    assert.equal(fields.select, expected, JSON.stringify(settings));
    assert.equal(fields.pc, expected === 'si' ? '6.894757' : '1000');
    assert.equal(fields.pe, expected === 'si' ? '0.1013529' : '14.7');
    assert.deepEqual(host.callsOf('set_settings'), []);
    await host.close();
  }
});

test('the unit choice is stored in settings.json and the next start begins in it', async (t) => {
  const host = await openPage(t, { answer: STARTED });
  assert.equal((await pressureFields(host.page)).select, 'imperial');
  assert.deepEqual(host.callsOf('get_settings')[0].result, {});
  await host.page.selectOption('#unit-system', 'si');
  const [stored] = await host.waitForCalls('set_settings');
  while (stored.ok === undefined) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.equal(stored.ok, true);
  const file = path.join(host.home, '.local/share/com.velmora.ombrel/settings.json');
  assert.equal(fs.readFileSync(file, 'utf8'), '{\n  "units": "si"\n}');

  await host.reload();
  const fields = await pressureFields(host.page);
  assert.equal(fields.select, 'si');
  assert.equal(fields.pc, '6.894757');
  assert.deepEqual(await host.page.evaluate(() => prices), { unit: 'kg', currency: '$', per_kg: {} });
});

test('failing settings or prices keep the defaults and start-up goes on', async (t) => {
  const host = await openPage(t, {
    answer: STARTED,
    fail: { get_settings: 'Could not read settings', get_prices: 'Could not read prices' },
  });
  assert.equal(await host.startUpState(), 'done');
  assert.equal((await pressureFields(host.page)).select, 'imperial');
  assert.deepEqual(await host.page.evaluate(() => prices), { unit: 'kg', currency: '$', per_kg: {} });
  assert.equal(await host.page.textContent('#app-version'), '0.67.2');
  assert.equal(await host.page.isVisible('#error'), false);

  const priced = await openPage(t, {
    answer: { ...STARTED, get_prices: { unit: 'lb', currency: '€', per_kg: { SORBITOL: 9.5 } } },
  });
  assert.deepEqual(await priced.page.evaluate(() => prices), { unit: 'lb', currency: '€', per_kg: { SORBITOL: 9.5 } });
});
