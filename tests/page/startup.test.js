// The start-up order, its stop on failure, and the close guard armed only at its end.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { STARTED, startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';

const openPage = usePageHost();

const names = (host) => host.calls.map((call) => call.name);

test('a full start-up runs its steps in order, arms the close guard and checks quietly for an update', async (t) => {
  const host = await openPage(t, { answer: startedExcept('check_update'), fail: { check_update: 'Offline' } });
  assert.equal(await host.startUpState(), 'done');
  // The inbox is read once the field registry is in, without holding up the rest.
  await host.waitForCalls('inbox_list');
  assert.deepEqual(names(host).filter((name) => name !== 'inbox_list'), [
    'list_ingredients',
    'list_propellants',
    'list_my_propellants',
    'list_batches',
    'erosive_registry',
    'erosive_fields',
    'get_settings',
    'get_prices',
    'app_version',
    'arm_close_guard',
    'take_link',
    'check_update',
  ]);
  assert.deepEqual(host.listens, ['update-progress', 'close-requested', 'ombrel-link']);
  assert.equal(await host.page.textContent('#app-version'), '0.67.2');
  // The quiet check says nothing when it fails.
  const quiet = await host.page.evaluate(() => [$('update-status').textContent, $('update-box').hidden, $('error').hidden]);
  assert.deepEqual(quiet, ['', true, true]);
  assert.deepEqual(host.pageErrors, []);
});

test('a failing library, preset list or version stops start-up before the close guard', async (t) => {
  for (const failing of ['list_ingredients', 'list_propellants', 'app_version']) {
    const reason = `${failing} is broken`;
    const host = await openPage(t, { answer: startedExcept(failing), fail: { [failing]: reason } });
    assert.equal(await host.startUpState(), 'stopped', failing);
    const called = names(host);
    assert.equal(called.at(-1), failing, `${failing}: nothing is called after it`);
    for (const never of ['arm_close_guard', 'check_update']) assert.ok(!called.includes(never), `${failing}: ${never}`);
    assert.ok(!host.listened('close-requested'), failing);
    assert.equal(await host.page.textContent('#error'), reason);
    // Only a page whose list and presets are drawn says its Formulation view is (the start-up trace's mark).
    const drawn = await host.page.evaluate(() => document.body.dataset.formulation ?? null);
    assert.equal(drawn, failing === 'app_version' ? 'drawn' : null, failing);
    await host.close();
  }
});

test('commands reach the native side: an answer resolves, a refusal rejects with its text', async (t) => {
  const host = await openPage(t, { answer: STARTED });
  const answers = await host.page.evaluate(async () => {
    const refusal = await callCommand('no_such_command').then(
      () => 'resolved',
      (error) => [typeof error, errText(error)],
    );
    return [await callCommand('app_version'), refusal];
  });
  assert.equal(answers[0], '0.67.2');
  assert.equal(answers[1][0], 'string');
  assert.equal(answers[1][1], host.callsOf('no_such_command')[0].error);
  assert.ok(answers[1][1].length > 0);
});

test('the library and presets are kept with their display names and search texts', async (t) => {
  const { page } = await openPage(t, { answer: STARTED });
  const state = await page.evaluate(() => ({
    display: library.map((ingredient) => ingredient.display),
    search: library[1].search,
    byId: byId.get(1000000).display,
    byDisplay: byDisplay.get('Ammonium Perchlorate (AP)').index,
    categories: [...$('category').options].map((option) => [option.value, option.textContent]),
    chosen: $('category').value,
    preset: presets[0].search,
  }));
  assert.deepEqual(state, {
    display: ['Ammonium Perchlorate (AP)', 'R45 HTPB (UTC)', 'My <b>binder</b>'],
    search: 'R45 HTPB (UTC) C7.3 H10.9 O0.1',
    byId: 'My <b>binder</b>',
    byDisplay: 0,
    categories: [
      ['common', 'Common ingredients'],
      ['', 'All ingredients'],
      ['Binder', 'Binder'],
      ['Oxidizer', 'Oxidizer'],
    ],
    chosen: 'common',
    preset: 'KNSU 65/35 SUGAR POTASSIUM NITRATE AND SUCROSE. POTASSIUM NITRATE SUCROSE (TABLE SUGAR)',
  });
});

test('with the guard armed, a close request closes through the page', async (t) => {
  const host = await openPage(t, { answer: STARTED });
  assert.equal(await host.emit('close-requested'), 1);
  await host.waitForCalls('quit_app', 1);

  // The unsaved-work question, once a view provides it, takes the request instead.
  await host.page.evaluate(() => {
    globalThis.onCloseRequested = () => callCommand('app_version');
  });
  const before = host.callsOf('app_version').length;
  await host.emit('close-requested');
  await host.waitForCalls('app_version', before + 1);
  assert.equal(host.callsOf('quit_app').length, 1);
});

test('without event subscription, or when it fails, the guard is never armed', async (t) => {
  const silent = await openPage(t, { answer: STARTED, events: false });
  assert.equal(await silent.startUpState(), 'done');
  assert.deepEqual(silent.callsOf('arm_close_guard'), []);
  assert.equal(silent.callsOf('check_update').length, 1);

  const refused = await openPage(t, { answer: STARTED, load: false });
  refused.failListen('close-requested');
  await refused.load();
  assert.equal(await refused.startUpState(), 'stopped');
  assert.deepEqual(refused.callsOf('arm_close_guard'), []);
  assert.deepEqual(refused.callsOf('check_update'), []);
});

test('a failing close guard is passed over; a program link waiting at start is taken after the guard', async (t) => {
  const host = await openPage(t, { answer: { ...STARTED, take_link: null }, fail: { arm_close_guard: 'No window' } });
  assert.equal(await host.startUpState(), 'done');
  assert.deepEqual(names(host).slice(-3), ['arm_close_guard', 'take_link', 'check_update']);

  assert.equal(await host.emit('ombrel-link'), 1);
  await host.waitForCalls('take_link', 2);
});
