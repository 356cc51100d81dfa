// The Batch log card and the Log this batch dialog against the real batch commands: the scope and its
// empty messages, the weights and their differences, logging with and without sharing, the measured
// density, the two-click Delete and Share…, and the suggested names of an entry's CSV.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { assertPicture, pictureFolder } from './pictures.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');

const AP = 'AMMONIUM PERCHLORATE (AP)';
const HTPB = 'R45 HTPB (UTC)';
const RECIPE_ID = 'vmp_0123456789abcdef01234567';
const NOT_IN_LIBRARY = "This recipe has not been added to Brakel's library, so Oskul and Brakel could not find the propellant it is a batch of. Add it on the Export page first.";

async function open(t, options = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  assert.equal(await host.startUpState(), 'done');
  return host;
}

async function batchRecipe(host, lines, name) {
  const { result } = await host.command('list_ingredients');
  const items = lines.map(([ingredient, grams]) => ({ index: result.find((entry) => entry.name === ingredient).index, grams }));
  await host.page.evaluate(
    ({ items, name }) => {
      recipe = items;
      $('recipe-name').value = name;
      renderRecipe();
      markSaved();
      showView('batch');
    },
    { items, name },
  );
}

// Logs an entry straight through the command, then has the page read the log again.
async function logDirectly(host, entry) {
  const answer = await host.command('log_batch', { entry: { date: '2024-05-17', rows: [{ name: 'AP', planned_g: 10, actual_g: 10 }], ...entry }, propellant: null });
  assert.ok(answer.ok, answer.error);
  await host.page.evaluate(() => loadBatchLog());
  return answer.result.id;
}

function findFile(folder, name) {
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(entry.parentPath ?? folder, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(full, name);
      if (found) return found;
    } else if (entry.name === name) return full;
  }
  return null;
}

function entryBlock(page, id) {
  return page.locator(`#log-list .log-entry[data-id="${id}"]`);
}

// The recipe published at revision 3: its identity, a library document at that revision, and a
// stand-in for the record the Export page publishes, built from the recipe as it is now.
async function publishAtRevision3(host) {
  const folder = path.join(host.home, 'Documents', 'Velmora', 'Propellants');
  fs.mkdirSync(folder, { recursive: true });
  fs.writeFileSync(path.join(folder, 'Red Mix.vmprop'), JSON.stringify({ generator: 'Brakel', propellant: { id: RECIPE_ID, revision: 3 } }));
  await host.page.evaluate((id) => {
    globalThis.brakelPropellant = () => ({ name: 'Red Mix', items: recipe.map((line) => [line.index, line.grams]) });
    recipeId = id;
    recipeRevision = 3;
    recipeExportHash = exportHash(JSON.stringify(brakelPropellant()));
    renderBatch();
  }, RECIPE_ID);
}

test('the scope: names in other capitals, the message naming the recipe, and an empty log', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'Red Mix');
  assert.equal(await page.textContent('#log-list'), 'No batches logged yet. Use Log this batch after a mix.');

  await logDirectly(host, { recipe: 'Blue', batch: 'B1' });
  assert.equal(await page.textContent('#log-list'), 'No batches logged for Red Mix yet.');
  await page.selectOption('#log-scope', 'all');
  assert.match(await page.textContent('#log-list .log-head'), /^2024-05-17Batch B1Blue10\.0 g mixed/);

  const id = await logDirectly(host, { recipe: 'RED mix', batch: 'R1' });
  await page.selectOption('#log-scope', 'recipe');
  assert.equal(await page.locator('#log-list .log-entry').count(), 1);
  assert.equal(await entryBlock(page, id).count(), 1);
  assert.deepEqual(host.pageErrors, []);
});

test('weights: equal, off by 2 %, off by half a percent, and below plan', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'Red Mix');
  const rows = [
    ['Same', 10, 10, '—', false],
    ['Over', 10, 10.2, '+0.20 g (2.0%)', true],
    ['Close', 100, 100.5, '+0.50 g (0.5%)', false],
    ['Under', 20, 19.5, '\u22120.50 g (2.5%)', true],
  ];
  const id = await logDirectly(host, {
    recipe: 'Red Mix',
    summary: 'plan line',
    notes: 'warm day',
    rows: rows.map(([name, planned_g, actual_g]) => ({ name, planned_g, actual_g })),
  });
  const block = entryBlock(page, id);
  assert.match(await block.locator('.log-head').textContent(), /140\.2 g mixed/);
  assert.equal(await block.locator('.log-notes').textContent(), 'warm day');
  await block.locator('details.log-weights summary').click();
  const cells = await block.locator('details.log-weights tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [tr.cells[3].textContent, tr.cells[3].classList.contains('off-plan')]),
  );
  assert.deepEqual(cells, rows.map(([, , , text, marked]) => [text, marked]));
  assert.deepEqual(host.pageErrors, []);
});

test('the dialog: an empty weight stops it, 0 is accepted, the entry is kept, and a failure stays in the dialog', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'Red Mix');
  await page.fill('#batch-id', 'B-7');
  await page.click('#batch-log');
  await page.waitForSelector('#log-dialog[open]');
  assert.equal(await page.textContent('#log-share'), `Kept in this log only. ${NOT_IN_LIBRARY}`);
  const boxes = page.locator('#log-table tbody input');
  assert.deepEqual(await boxes.evaluateAll((inputs) => inputs.map((input) => input.value)), ['385.0', '165.0']);
  assert.equal(await boxes.nth(0).getAttribute('aria-label'), 'Actual grams of Ammonium perchlorate (AP)');

  await boxes.nth(1).fill('');
  await page.click('#log-form button[type="submit"]');
  assert.equal(await page.textContent('#log-form-error'), 'Enter a weight for every ingredient.');
  assert.equal(await page.isVisible('#log-dialog'), true);
  assert.equal(host.callsOf('log_batch').length, 0);

  host.fail('log_batch', 'Could not save the batch log: disk full');
  await boxes.nth(1).fill('0');
  await page.click('#log-form button[type="submit"]');
  await page.waitForFunction(() => $('log-form-error').textContent.startsWith('Could not'));
  assert.equal(await page.textContent('#log-form-error'), 'Could not save the batch log: disk full');
  assert.equal(await page.isVisible('#log-dialog'), true);

  host.restore('log_batch');
  await boxes.nth(0).fill('386.2');
  await page.fill('#log-notes', '  vacuum 20 min  ');
  await page.click('#log-form button[type="submit"]');
  await page.waitForFunction(() => !$('log-dialog').open);
  assert.equal(await page.textContent('#batch-status'), `Batch logged. Not shared: ${NOT_IN_LIBRARY}`);
  const sent = host.callsOf('log_batch').at(-1).args;
  assert.equal(sent.propellant, null);
  assert.deepEqual(sent.entry.rows, [
    { name: 'Ammonium perchlorate (AP)', planned_g: 385, actual_g: 386.2 },
    { name: 'R45 HTPB (UTC)', planned_g: 165, actual_g: 0 },
  ]);
  await page.waitForSelector('#log-list .log-entry');
  assert.match(await page.textContent('#log-list .log-head'), /Batch B-7.*386\.2 g mixed/);

  const file = findFile(host.home, 'batch_log.json');
  const stored = JSON.parse(fs.readFileSync(file, 'utf8')).items[0];
  assert.equal(stored.recipe, 'Red Mix');
  assert.equal(stored.batch, 'B-7');
  assert.equal(stored.notes, 'vacuum 20 min');
  assert.equal(stored.summary, '500.0 g of propellant + 10% waste = 550.0 g to mix');
  assert.deepEqual(host.pageErrors, []);
});

test('measured density: sent in kg/m3, shown back in g/cm3, refused when typed in kg/m3, and removed', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'Red Mix');
  const id = await logDirectly(host, { recipe: 'Red Mix', batch: 'D1' });
  const block = () => entryBlock(page, id).locator('details.log-density');
  assert.equal(await block().locator('summary').textContent(), 'Measured density: not entered');
  await block().locator('summary').click();
  await block().getByLabel('Measured density of batch D1, g/cm3').fill('1.7');
  await block().getByLabel('How the density of batch D1 was measured').fill('  Archimedes, 3 samples ');
  await block().getByRole('button', { name: 'Save' }).click();
  await page.waitForFunction(() => /1\.7000/.test(document.querySelector('details.log-density summary').textContent));
  assert.deepEqual(host.callsOf('set_batch_measured')[0].args, {
    id,
    key: 'rho_p',
    value: { value: 1700, unit: 'kg/m3', provenance: 'measured', source: { kind: 'user', ref: 'Archimedes, 3 samples' } },
  });
  assert.equal(await block().locator('summary').textContent(), 'Measured density 1.7000 g/cm³');
  await block().locator('summary').click();
  assert.equal(await block().getByLabel('Measured density of batch D1, g/cm3').inputValue(), '1.7');
  assert.equal(await block().getByLabel('How the density of batch D1 was measured').inputValue(), 'Archimedes, 3 samples');

  await block().getByLabel('Measured density of batch D1, g/cm3').fill('1700');
  await block().getByRole('button', { name: 'Update' }).click();
  await page.waitForFunction(() => !document.querySelector('details.log-density .error').hidden);
  assert.match(await block().locator('.error').textContent(), /^1700000 kg\/m3 is not a propellant density\. /);

  await block().getByLabel('Measured density of batch D1, g/cm3').fill('');
  await block().getByRole('button', { name: 'Update' }).click();
  assert.equal(await block().locator('.error').textContent(), 'Enter the density in g/cm³, for example 1.70.');

  await block().getByRole('button', { name: 'Remove' }).click();
  await page.waitForFunction(() => document.querySelector('details.log-density summary').textContent.endsWith('not entered'));
  assert.equal(host.callsOf('set_batch_measured').at(-1).args.value, null);
  assert.deepEqual(host.pageErrors, []);
});

test('the calculated density is offered only when the solve knows it', async (t) => {
  const host = await open(t);
  const { page } = host;
  // Calcium carbonate has no density in the library, so the solve cannot know the mix's.
  const cases = [
    [[[AP, 70], [HTPB, 30]], / Ombrel calculates 1\.\d{4} g\/cm³ with no voids\.$/],
    [[['POTASSIUM NITRATE', 60], ['SORBITOL', 30], ['CALCIUM CARBONATE (CACO3)', 10]], /batch instead of the recipe's density\.$/],
  ];
  for (const [at, [lines, about]] of cases.entries()) {
    await batchRecipe(host, lines, 'Red Mix');
    await page.evaluate(() => {
      lastResult = null;
      scheduleSolve();
    });
    await page.waitForFunction(() => lastResult !== null && solveTimer === null);
    const id = await logDirectly(host, { recipe: 'Red Mix', batch: `K${at}` });
    assert.match(await entryBlock(page, id).locator('details.log-density p.muted').textContent(), about, JSON.stringify(lines));
  }
  assert.deepEqual(host.pageErrors, []);
});

test('sharing: logged and shared at the published revision, Share… and Delete on the second click, and an edited recipe kept here', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'Red Mix');
  const earlier = await logDirectly(host, { recipe: 'Red Mix', batch: 'old' });
  await publishAtRevision3(host);
  const batches = path.join(host.home, 'Documents', 'Velmora', 'Batches');

  // Share… on an entry logged before: the first click only arms it, a reload disarms it.
  const share = () => entryBlock(page, earlier).getByRole('button', { name: /^Share…|^Click again/ });
  await share().click();
  assert.equal(await share().textContent(), 'Click again: mixed to revision 3');
  assert.equal(host.callsOf('share_batch').length, 0);
  await page.evaluate(() => loadBatchLog());
  assert.equal(await share().textContent(), 'Share…');
  await share().click();
  await share().click();
  await host.waitForCalls('share_batch', 1);
  await page.waitForFunction((id) => document.querySelector(`.log-entry[data-id="${id}"] .share-chip`), earlier);
  assert.deepEqual(host.callsOf('share_batch')[0].args.propellant, { id: RECIPE_ID, revision: 3, name: 'Red Mix' });

  // A new batch is shared as it is logged.
  await page.click('#batch-log');
  await page.waitForSelector('#log-dialog[open]');
  assert.equal(await page.textContent('#log-share'), 'Shared with Oskul and Brakel as a batch of Red Mix, revision 3, so a firing can name it.');
  await page.click('#log-form button[type="submit"]');
  await page.waitForFunction(() => !$('log-dialog').open);
  assert.equal(await page.textContent('#batch-status'), 'Batch logged and shared.');
  const logged = host.callsOf('log_batch').at(-1);
  const sharedId = logged.result.shared_id;
  assert.ok(fs.existsSync(path.join(batches, `${sharedId}.json`)));
  await page.waitForFunction(() => document.querySelectorAll('.share-chip').length === 2);
  assert.equal(
    await entryBlock(page, logged.result.id).locator('.share-chip').getAttribute('title'),
    `Shared as ${sharedId}: a batch of Red Mix, revision 3. Oskul offers it when you set up a firing.`,
  );

  // Deleting a shared entry takes its document away.
  const remove = () => entryBlock(page, logged.result.id).getByRole('button', { name: /^Delete|^Click again/ });
  assert.match(await remove().getAttribute('title'), /and stop sharing it/);
  await remove().click();
  assert.equal(await remove().textContent(), 'Click again to delete');
  assert.ok(fs.existsSync(path.join(batches, `${sharedId}.json`)));
  await remove().click();
  await page.waitForFunction((id) => !document.querySelector(`.log-entry[data-id="${id}"]`), logged.result.id);
  assert.equal(fs.existsSync(path.join(batches, `${sharedId}.json`)), false);

  // The recipe edited after publishing: the batch stays in this log.
  await page.evaluate(() => {
    recipe[0].grams = 71;
    renderBatch();
  });
  await page.click('#batch-log');
  await page.waitForSelector('#log-dialog[open]');
  assert.match(
    await page.textContent('#log-share'),
    /^Kept in this log only\. The recipe has changed since revision 3 was added to Brakel's library\. /,
  );
  await page.click('#log-form button[type="submit"]');
  await page.waitForFunction(() => !$('log-dialog').open);
  assert.equal(host.callsOf('log_batch').at(-1).args.propellant, null);
  assert.match(await page.textContent('#batch-status'), /^Batch logged\. Not shared: The recipe has changed since revision 3/);
  assert.deepEqual(host.pageErrors, []);
});

test('an entry as CSV: the file, and suggested names that cannot leave the folder or hide the file', async (t) => {
  const host = await open(t);
  const { page } = host;
  await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'A/B');
  await page.selectOption('#log-scope', 'all');
  const first = await logDirectly(host, {
    recipe: 'A/B',
    batch: '../a/b',
    summary: 'say "hi"',
    rows: [{ name: 'AP', planned_g: 10, actual_g: 10.25 }],
  });
  const file = path.join(host.home, 'Documents', 'entry.csv');
  host.dialogs('save_text', [file]);
  // The file is written once the call is answered (a fixed wait fell short under load).
  await host.clickAndSettle(entryBlock(page, first).getByRole('button', { name: 'CSV…' }), 'save_text');
  assert.equal(
    fs.readFileSync(file, 'utf8'),
    [
      '"Recipe","A/B"',
      '"Date","2024-05-17"',
      '"Batch","../a/b"',
      '"Plan","say ""hi"""',
      '"Notes",""',
      '',
      '"Ingredient","Planned (g)","Actual (g)","Difference (g)"',
      '"AP","10.00","10.25","0.25"',
      '"Total","10.00","10.25","0.25"',
    ].join('\r\n'),
  );

  const names = [];
  for (const entry of [
    { recipe: 'A/B', date: '05/17/2024' },
    { recipe: '..', batch: '..' },
    { recipe: '', batch: '' },
  ]) {
    const id = await logDirectly(host, entry);
    host.dialogs('save_text', [null]);
    const before = host.callsOf('save_text').length;
    await entryBlock(page, id).getByRole('button', { name: 'CSV…' }).click();
    await host.waitForCalls('save_text', before + 1);
    names.push(host.callsOf('save_text').at(-1).args.suggested);
  }
  assert.deepEqual(host.callsOf('save_text')[0].args.suggested, 'A-B ..-a-b.csv');
  assert.deepEqual(names, ['A-B 05-17-2024.csv', 'batch.csv', 'batch 2024-05-17.csv']);
  for (const name of names) {
    assert.doesNotMatch(name, /\/|^\./, name);
  }
  assert.deepEqual(host.pageErrors, []);
});

test('the card and the dialog in light and dark: laid out within their boxes and readable', async (t) => {
  const folder = pictureFolder();
  for (const scheme of ['light', 'dark']) {
    const host = await open(t, { colorScheme: scheme, viewport: { width: 1280, height: 1000 } });
    const { page } = host;
    await batchRecipe(host, [[AP, 70], [HTPB, 30]], 'Red Mix');
    const id = await logDirectly(host, {
      recipe: 'Red Mix',
      batch: 'B-3',
      summary: '500.0 g of propellant + 10% waste = 550.0 g to mix',
      notes: 'Mixed 20 min under vacuum, cast at 45 C.',
      rows: [
        { name: 'Ammonium perchlorate (AP)', planned_g: 385, actual_g: 385.4 },
        { name: 'R45 HTPB (UTC)', planned_g: 165, actual_g: 168.1 },
      ],
    });
    await host.command('set_batch_measured', {
      id,
      key: 'rho_p',
      value: { value: 1690, unit: 'kg/m3', provenance: 'measured', source: { kind: 'user', ref: 'Archimedes' } },
    });
    await page.evaluate(() => loadBatchLog());
    for (const summary of await page.locator('#log-list summary').all()) await summary.click();
    await page.locator('#log-card').screenshot({ path: path.join(folder, `batchlog-${scheme}.png`) });
    await assertPicture(page, '#log-card', scheme);
    await page.click('#batch-log');
    await page.waitForSelector('#log-dialog[open]');
    await page.screenshot({ path: path.join(folder, `batchlog-${scheme}-dialog.png`) });
    await assertPicture(page, '#log-dialog', scheme);
    assert.deepEqual(host.pageErrors, []);
  }
});
