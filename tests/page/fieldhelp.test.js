// The field-help pop-over against the real erosive_field_help and erosive_fields: the help page and the
// registry's sections, the figures, opening and closing, placement in the window, a registry whose texts
// are markup, and the small Markdown reader.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { shownView, startedExcept } from './fixtures.js';
import { usePageHost } from './host.js';
import { loadPageScript, plain } from './script.js';

const openPage = usePageHost();
const STARTUP = startedExcept('list_ingredients', 'list_propellants');
const PROSE = [
  'What it is',
  'Why this model needs it',
  'How to determine it',
  'How sensitive the result is',
  'Example',
  'Common mistakes',
];
const NO_PAGE =
  'It belongs to whichever app owns the field; if that is Ombrel, it is a gap and it is in the gap register.';
const GUIDANCE =
  'These ranges are starting guidance in the shared contract and have not yet been checked against a source. ' +
  'They are shown so a typing error is caught, not as published fact.';

// Recipes by ingredient name and grams, for the class of the open recipe.
const AP_COMPOSITE = [['AMMONIUM PERCHLORATE (AP)', 70], ['R45 HTPB (UTC)', 30]];
const KN_SUGAR = [['POTASSIUM NITRATE', 65], ['SORBITOL', 35]];

async function setRecipe(page, lines) {
  await page.evaluate((wanted) => {
    recipe = wanted.map(([name, grams]) => ({ index: library.find((item) => item.name === name).index, grams }));
  }, lines);
}

// A page with an AP composite open and a row of "?" buttons, one per key, on the Erosive Burning view.
async function open(t, { keys = ['T_surface', 'G', 'rho_p', 'nope'], model = 'M-MA', ...options } = {}) {
  const host = await openPage(t, { answer: STARTUP, ...options });
  const { page } = host;
  assert.equal(await host.startUpState(), 'done');
  await setRecipe(page, AP_COMPOSITE);
  await page.evaluate(
    async ([names, chosen]) => {
      // The workbench settles its model on entry (there is no method registry here), so the choice comes after.
      await showView('erosive');
      ebModel = chosen;
      const rows = names.map((key) => el('tr', { 'data-key': key }, el('td', {}, key), el('td', {}, helpButton(key))));
      $('view-erosive').append(el('table', { id: 'help-rows' }, el('tbody', {}, ...rows)));
    },
    [keys, model],
  );
  return host;
}

const dot = (page, key) => page.locator(`#help-rows tr[data-key="${key}"] button.help-dot`);

// Presses a row's "?" from the keyboard: an open pop-over may cover the rows below its own.
async function press(page, key) {
  await dot(page, key).focus();
  await page.keyboard.press('Enter');
  // Settled: the help call has answered and the box for the key is open, or the press closed it.
  await page.waitForFunction((name) => popoverOpening === null && (ebPopover === null || ebPopover.key === name), key);
}

// The open pop-over as text: its head, then per section its title, paragraphs, list items and figures.
function popover(page) {
  return page.evaluate(() => {
    const boxes = [...document.querySelectorAll('.popover')];
    if (boxes.length === 0) return null;
    const box = boxes[0];
    const sections = [...box.querySelectorAll('.popover-body > section')].map((section) => ({
      title: section.querySelector('h4').textContent,
      paragraphs: [...section.querySelectorAll(':scope > p')].map((p) => [p.className, p.textContent]),
      items: [...section.querySelectorAll('li')].map((li) => li.textContent),
      bold: [...section.querySelectorAll('li > strong')].map((strong) => strong.textContent),
      figures: [...section.querySelectorAll('figure')].map((figure) => ({
        className: figure.className,
        image: figure.querySelector('img').getAttribute('src'),
        imageClass: figure.querySelector('img').className,
        alt: figure.querySelector('img').alt,
        caption: figure.querySelector('figcaption').textContent,
      })),
    }));
    return {
      count: boxes.length,
      role: box.getAttribute('role'),
      name: box.getAttribute('aria-label'),
      head: [...box.querySelector('.popover-head').children].map((node) => [
        node.tagName,
        node.textContent,
        node.getAttribute('aria-label'),
      ]),
      sections,
      loose: [...box.querySelectorAll('.popover-body > p')].map((p) => [p.className, p.textContent]),
      focused: document.activeElement?.textContent ?? null,
    };
  });
}

const titles = (shown) => shown.sections.map((section) => section.title);
const sectionOf = (shown, title) => shown.sections.find((section) => section.title === title);

test('T_surface with M-MA on an AP composite: the help page, then what the registry says of the field', async (t) => {
  const host = await open(t);
  const { page } = host;
  await press(page, 'T_surface');

  assert.deepEqual(host.callsOf('erosive_field_help').map((call) => call.args), [{ key: 'T_surface', method: 'M-MA' }]);
  const shown = await popover(page);
  assert.deepEqual(titles(shown), [...PROSE, 'Valid values', 'Units', 'Where it is entered', 'In one line']);
  assert.deepEqual([shown.role, shown.name], ['dialog', 'Help for Burning-surface temperature']);
  assert.deepEqual(shown.head, [
    ['STRONG', 'Burning-surface temperature', null],
    ['BUTTON', 'Open full guide', null],
    ['BUTTON', '✕', 'Close'],
  ]);
  assert.equal(shown.focused, 'Open full guide');
  assert.match(sectionOf(shown, 'Why this model needs it').paragraphs[0][1], /^The Ma model uses the same temperature/);

  // The prose's Markdown: a numbered list whose items run over several lines, bold and code inside.
  const routes = await page.evaluate(() => {
    const list = [...document.querySelectorAll('.popover section')][2].querySelector('ol');
    return [...list.children].map((li) => [li.querySelector('strong').textContent, li.querySelector('code')?.textContent]);
  });
  assert.deepEqual(routes, [
    ['A literature value with a citation.', 'literature'],
    ['A research measurement.', 'measured'],
    ['The class default.', 'estimated'],
  ]);

  const valid = sectionOf(shown, 'Valid values');
  assert.deepEqual(valid.items, [
    'Physical: greater than grain temperature at firing, less than flame temperature. Outside this the value is ' +
      'impossible and Ombrel will not accept it.',
    'Plausible: 400 to 1,500 K. Outside this the row is refused unless you give a reason, which turns it into a warning.',
    'Typical for AP composite: 800 to 1,100 K. Outside this the row carries a note; it never blocks.',
  ]);
  assert.deepEqual(valid.bold, ['Physical: ', 'Plausible: ', 'Typical for AP composite: ']);
  assert.deepEqual(valid.paragraphs, [['muted', GUIDANCE]]);
  assert.deepEqual(sectionOf(shown, 'Units').paragraphs, [
    ['', 'Stored and published in K. The shared contract also recognises °C, °F.'],
  ]);
  assert.deepEqual(sectionOf(shown, 'Where it is entered').paragraphs, [
    ['', 'Ombrel › Formulation › Erosive Burning › Solid thermal properties › Burning-surface temperature.'],
  ]);
  assert.match(sectionOf(shown, 'In one line').paragraphs[0][1], /^The erosive term goes as .*\(Ma\)\.$/);

  // The typical line follows the class of the open recipe.
  const typical = [];
  for (const lines of [KN_SUGAR, [['POTASSIUM PERCHLORATE (KCLO4)', 70], ['R45 HTPB (UTC)', 30]], []]) {
    await setRecipe(page, lines);
    typical.push(
      await page.evaluate(() => [...registrySections('T_surface')[0].content.querySelectorAll('li')].map((li) => li.textContent)),
    );
  }
  assert.equal(typical[0][2], 'Typical for KN-sugar: 600 to 900 K. Outside this the row carries a note; it never blocks.');
  assert.deepEqual([typical[0].length, typical[1].length, typical[2].length], [3, 2, 2]);

  if (process.env.OMBREL_SCREENSHOTS) {
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.evaluate(() => closePopover());
    await setRecipe(page, AP_COMPOSITE);
    for (const scheme of ['light', 'dark']) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const key of ['T_surface', 'rho_p']) {
        await press(page, key);
        await page.waitForFunction(() => [...document.querySelectorAll('.popover img')].every((image) => image.complete));
        const shot = (end) => page.screenshot({ path: path.join(process.env.OMBREL_SCREENSHOTS, `fieldhelp-${key}-${end}-${scheme}.png`) });
        await shot('top');
        await page.evaluate(() => {
          const body = document.querySelector('.popover-body');
          body.scrollTop = body.scrollHeight;
        });
        await shot('end');
        await page.evaluate(() => closePopover());
      }
    }
  }
  assert.deepEqual(host.pageErrors, []);
});

test('figures the program owns are drawn and lead to their help section; others are named', async (t) => {
  const host = await open(t, { keys: ['G', 'rho_p', 'particles'] });
  const { page } = host;
  const cases = [
    ['G', 'Figure', [], 'See F3, F7, F8 in the help chapter.'],
    [
      'rho_p',
      'Figure',
      [
        {
          className: 'help-fig',
          image: 'figures/F11-measuring-density.svg',
          imageClass: 'pop-fig',
          alt: 'A BATES segment with its dimensions marked beside a displacement measurement in a beaker.',
          caption: 'Measuring the density of a cast grain.',
        },
      ],
      null,
    ],
    [
      'particles',
      'Figure',
      [
        {
          className: 'help-fig',
          image: 'figures/F12-particle-size.svg',
          imageClass: 'pop-fig',
          alt: 'A cumulative particle-size curve with dashed lines reading off d10, d50 and d90.',
          caption: 'Finding d10, d50 and d90 on a cumulative curve.',
        },
      ],
      null,
    ],
  ];
  for (const [key, title, figures, named] of cases) {
    await press(page, key);
    const shown = await popover(page);
    const section = sectionOf(shown, title);
    assert.deepEqual(section.figures, figures, key);
    assert.deepEqual(section.paragraphs, named ? [['', named]] : [], key);
    await page.evaluate(() => closePopover());
  }

  // G: only a physical limit, and no guidance note.
  await press(page, 'G');
  const valid = sectionOf(await popover(page), 'Valid values');
  assert.deepEqual(valid.items, [
    'Physical: greater than -1e-300. Outside this the value is impossible and Ombrel will not accept it.',
  ]);
  assert.deepEqual(valid.paragraphs, []);

  // Pressing the drawing closes the pop-over and opens the Help view at the drawing's section.
  await press(page, 'rho_p');
  await page.waitForFunction(() => document.querySelector('.popover img.pop-fig')?.complete);
  assert.ok(await page.evaluate(() => document.querySelector('.popover img.pop-fig').naturalWidth > 0));
  await page.click('.popover img.pop-fig');
  assert.equal(await popover(page), null);
  assert.equal(await shownView(page), 'help');
  assert.ok(await page.locator('#help-erosive-density').evaluate((s) => s.classList.contains('help-flash')));
  assert.equal(await dot(page, 'rho_p').getAttribute('aria-expanded'), 'false');
  assert.deepEqual(host.pageErrors, []);
});

test('no help page and no definition, a failed help call, or no registry: what is left is shown', async (t) => {
  const host = await open(t);
  const { page } = host;
  const muted = (key) => [['muted', `There is no help page for ${key} yet. ${NO_PAGE}`]];

  await press(page, 'nope');
  let shown = await popover(page);
  assert.deepEqual([shown.sections, shown.loose, shown.name], [[], muted('nope'), 'Help for nope']);
  await page.evaluate(() => closePopover());

  // A failed call: the registry's sections alone, under the key, or the paragraph when there are none.
  host.fail('erosive_field_help', 'The help is unreadable.');
  await press(page, 'G');
  shown = await popover(page);
  assert.deepEqual(titles(shown), ['Valid values', 'Units', 'Where it is entered', 'Figure', 'In one line']);
  assert.deepEqual([shown.name, shown.head[0][1]], ['Help for G', 'G']);
  await press(page, 'nope');
  assert.deepEqual((await popover(page)).loose, muted('nope'));
  await page.evaluate(() => closePopover());

  // No field registry: the prose alone.
  host.restore('erosive_field_help');
  await page.evaluate(() => {
    fieldsState = { found: false, draft: false, path: '', error: 'No registry' };
  });
  await press(page, 'T_surface');
  assert.deepEqual(titles(await popover(page)), PROSE);
  assert.deepEqual(host.pageErrors, []);
});

test('a second press closes, another "?" replaces, Escape and a click outside close, the focus follows', async (t) => {
  const host = await open(t);
  const { page } = host;
  const expanded = () =>
    page.$$eval('#help-rows button.help-dot', (buttons) => buttons.map((button) => button.getAttribute('aria-expanded')));

  assert.deepEqual(
    await dot(page, 'T_surface').evaluate((button) => [
      button.type,
      button.className,
      button.textContent,
      button.getAttribute('aria-label'),
      button.title,
    ]),
    ['button', 'help-dot', '?', 'Help for Burning-surface temperature', 'What burning-surface temperature is, and how to get it'],
  );

  await press(page, 'T_surface');
  assert.deepEqual(await expanded(), ['true', 'false', 'false', 'false']);
  await dot(page, 'T_surface').click();
  assert.equal(await popover(page), null);
  assert.deepEqual(await expanded(), ['false', 'false', 'false', 'false']);

  await press(page, 'T_surface');
  await press(page, 'G');
  assert.deepEqual([(await popover(page)).count, await page.evaluate(() => ebPopover.key)], [1, 'G']);
  assert.deepEqual(await expanded(), ['false', 'true', 'false', 'false']);

  // Inside the box nothing closes it; Escape does, and gives the focus back to its "?".
  await page.click('.popover-body');
  assert.notEqual(await popover(page), null);
  await page.keyboard.press('Escape');
  assert.equal(await popover(page), null);
  assert.equal(await page.evaluate(() => document.activeElement.closest('tr')?.dataset.key), 'G');

  await press(page, 'rho_p');
  await page.mouse.click(700, 30);
  assert.equal(await popover(page), null);
  assert.deepEqual(await expanded(), ['false', 'false', 'false', 'false']);

  await press(page, 'rho_p');
  await page.click('.popover-head button[aria-label="Close"]');
  assert.equal(await popover(page), null);

  await press(page, 'rho_p');
  await page.click('.popover-head >> text=Open full guide');
  assert.equal(await popover(page), null);
  assert.equal(await shownView(page), 'help');
  assert.ok(await page.locator('#help-erosive').evaluate((s) => s.classList.contains('help-flash')));

  // Two quick presses of one "?" while its help is on the way leave nothing open.
  await page.evaluate(() => showView('erosive'));
  const asked = host.callsOf('erosive_field_help').length;
  await page.evaluate(() => {
    const button = document.querySelector('#help-rows tr[data-key="T_surface"] button');
    button.click();
    button.click();
  });
  // The first press's help has come back to a page that no longer waits for it.
  await host.settle((await host.waitForCalls('erosive_field_help', asked + 1)).at(-1));
  assert.deepEqual([await popover(page), await expanded()], [null, ['false', 'false', 'false', 'false']]);
  assert.deepEqual(host.pageErrors, []);
});

test('the pop-over opens on the side with room, keeps 8 px from the edges and at least 120 px of height', async (t) => {
  const host = await open(t, { keys: ['T_surface'], viewport: { width: 1000, height: 500 } });
  const { page } = host;
  // The "?" placed at a fixed spot; then the box's rectangle and how its body scrolls.
  const placeAt = (left, top) =>
    page.evaluate(
      ([x, y]) => Object.assign(document.querySelector('#help-rows button').style, { position: 'fixed', left: `${x}px`, top: `${y}px` }),
      [left, top],
    );
  const geometry = () =>
    page.evaluate(() => {
      const box = document.querySelector('.popover').getBoundingClientRect();
      const opener = document.querySelector('#help-rows button').getBoundingClientRect();
      const body = document.querySelector('.popover-body');
      return {
        top: box.top,
        bottom: box.bottom,
        left: box.left,
        right: box.right,
        height: box.height,
        openerTop: opener.top,
        openerBottom: opener.bottom,
        scrolls: body.scrollHeight > body.clientHeight,
      };
    });

  // Near the bottom: above the row, as high as the room above allows, the help scrolling inside.
  await placeAt(500, 460);
  await press(page, 'T_surface');
  let box = await geometry();
  assert.ok(Math.abs(box.bottom - (box.openerTop - 6)) < 1, JSON.stringify(box));
  assert.ok(box.top >= 8 && box.height >= 120 && box.scrolls, JSON.stringify(box));
  await page.evaluate(() => closePopover());

  // Near the top left: below the row, kept 8 px inside the left edge.
  await placeAt(4, 20);
  await press(page, 'T_surface');
  box = await geometry();
  assert.ok(Math.abs(box.top - (box.openerBottom + 6)) < 1, JSON.stringify(box));
  assert.ok(Math.abs(box.left - 8) < 1 && box.bottom <= 492, JSON.stringify(box));
  await page.evaluate(() => closePopover());

  // Near the right edge of a window too short for either side: 120 px, inside the window.
  await page.setViewportSize({ width: 1000, height: 180 });
  await placeAt(990, 80);
  await press(page, 'T_surface');
  box = await geometry();
  assert.ok(Math.abs(box.height - 120) < 1 && box.top >= 8 && box.bottom <= 172, JSON.stringify(box));
  assert.ok(Math.abs(box.right - 992) < 1, JSON.stringify(box));
  assert.deepEqual(host.pageErrors, []);
});

test('a field registry whose texts are markup shows them as text, and draws only its own figures', async (t) => {
  const host = await open(t, { keys: ['T_flame'] });
  const { page } = host;
  const registry = (await host.command('erosive_fields')).result.registry;
  const hostile = '<img src=x onerror=alert(1)>';
  const field = (key) => registry.fields.find((entry) => entry.key === key);
  field('T_surface').label = hostile;
  field('T_flame').sensitivity = '<b>x</b> and **bold** `code`';
  field('T_flame').figures = ['constructor', '<img src=x>', 'F11'];
  const velmora = path.join(host.home, 'Documents', 'Velmora');
  fs.mkdirSync(velmora, { recursive: true });
  fs.writeFileSync(path.join(velmora, 'eb-fields.json'), JSON.stringify(registry));
  await page.evaluate(async () => {
    window.alert = () => {
      window.__alerted = true;
    };
    await loadFieldRegistry();
    $('help-rows').querySelector('tbody').append(el('tr', { 'data-key': 'T_surface' }, el('td', {}, helpButton('T_surface'))));
  });

  assert.equal(await dot(page, 'T_surface').getAttribute('aria-label'), `Help for ${hostile}`);
  await press(page, 'T_flame');
  const shown = await popover(page);
  assert.equal(
    sectionOf(shown, 'Valid values').items[0],
    `Physical: greater than 0, greater than ${hostile}. Outside this the value is impossible and Ombrel will not accept it.`,
  );
  assert.deepEqual(sectionOf(shown, 'In one line').paragraphs, [['', '<b>x</b> and bold code.']]);
  assert.deepEqual(
    sectionOf(shown, 'Figure').figures.map((figure) => figure.image),
    ['figures/F11-measuring-density.svg'],
  );
  assert.deepEqual(
    await page.evaluate(() => ({
      strong: [...document.querySelectorAll('.popover section:last-child strong, .popover section:last-child code')].map(
        (node) => node.outerHTML,
      ),
      images: [...document.querySelectorAll('img')].map((image) => image.getAttribute('src')).filter((src) => src === 'x'),
      bold: document.querySelectorAll('.popover b').length,
      alerted: window.__alerted ?? false,
    })),
    { strong: ['<strong>bold</strong>', '<code>code</code>'], images: [], bold: 0, alerted: false },
  );
  assert.deepEqual(host.pageErrors, []);
});

// The "?" in the workbench's own checklist: the row is drawn from the rules' answer, whose label comes from
// the field registry on disk, here one whose label is markup.
test('the "?" of a real checklist row names the field as text and opens its help for the chosen model', async (t) => {
  const host = await openPage(t, { answer: STARTUP, load: false });
  const { page } = host;
  const registry = (await host.command('erosive_fields')).result.registry;
  const hostile = '<img src=x onerror=alert(1)>';
  registry.fields.find((entry) => entry.key === 'T_surface').label = hostile;
  const velmora = path.join(host.home, 'Documents', 'Velmora');
  fs.mkdirSync(velmora, { recursive: true });
  fs.copyFileSync(fileURLToPath(new URL('../fixtures/eb-methods.json', import.meta.url)), path.join(velmora, 'eb-methods.json'));
  fs.writeFileSync(path.join(velmora, 'eb-fields.json'), JSON.stringify(registry));
  await host.load();
  assert.equal(await host.startUpState(), 'done');
  await setRecipe(page, AP_COMPOSITE);
  await page.evaluate(async () => {
    window.alert = () => {
      window.__alerted = true;
    };
    await runSolve();
    await showView('erosive');
    $('eb-model').value = 'M-MA';
    $('eb-model').dispatchEvent(new Event('change'));
    await refreshErosive();
  });

  const row = page.locator('#eb-body tr.eb-row[data-key="T_surface"]');
  assert.equal(await row.locator('td').nth(1).locator('strong').textContent(), hostile);
  const help = row.locator('td').nth(5).locator('button.help-dot');
  assert.equal(await help.count(), 1);
  assert.equal(await help.getAttribute('aria-label'), `Help for ${hostile}`);
  await help.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => popoverOpening === null && ebPopover?.key === 'T_surface');
  assert.deepEqual(host.callsOf('erosive_field_help').map((call) => call.args), [{ key: 'T_surface', method: 'M-MA' }]);
  assert.equal(await help.getAttribute('aria-expanded'), 'true');
  assert.equal(titles(await popover(page))[0], 'What it is');
  assert.deepEqual(
    await page.evaluate(() => ({
      images: document.querySelectorAll('img[src="x"]').length,
      alerted: window.__alerted ?? false,
    })),
    { images: 0, alerted: false },
  );
  assert.deepEqual(host.pageErrors, []);
});

test('the Markdown reader: lists with continuation lines, bold and code, everything else as text', () => {
  const script = loadPageScript();
  const blocks = (md) => plain(script('mdBlocks')(md));
  const cases = [
    [
      '1. **First** step\n   carries on here.\n2. Second\n\n- a\n  more\n* b',
      [
        { kind: 'ol', items: ['**First** step carries on here.', 'Second'] },
        { kind: 'ul', items: ['a more', 'b'] },
      ],
    ],
    ['One line\nand the next.\n \t\nA second paragraph.', [
      { kind: 'p', items: ['One line and the next.'] },
      { kind: 'p', items: ['A second paragraph.'] },
    ]],
    ['# x\n## y', [{ kind: 'p', items: ['# x ## y'] }]],
    ['<b>x</b>', [{ kind: 'p', items: ['<b>x</b>'] }]],
    ['1.5 is a number\n-not a bullet', [{ kind: 'p', items: ['1.5 is a number -not a bullet'] }]],
    ['', []],
  ];
  for (const [md, expected] of cases) assert.deepEqual(blocks(md), expected, JSON.stringify(md));

  const runs = (text) => plain(script('mdRuns')(text));
  assert.deepEqual(runs('a **b** `c` ** d * `'), [
    { text: 'a ', style: null },
    { text: 'b', style: 'strong' },
    { text: ' ', style: null },
    { text: 'c', style: 'code' },
    { text: ' ** d * `', style: null },
  ]);
  assert.deepEqual(runs('<b>x</b>'), [{ text: '<b>x</b>', style: null }]);
});
