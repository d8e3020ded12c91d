// Recipe: hold a Guise browser profile in every page, frame and worker of a Puppeteer browser.
//
//   npm install --save-exact puppeteer-core@24.43.1      (PUPPETEER_SKIP_DOWNLOAD=1: no browser)
//   python -m Guise android --seed 7 --format profile > profile.json
//   node puppeteer.js profile.json https://example.org/
//
// Puppeteer attaches to every new target (page, popup, cross-site frame, worker) while the
// target waits to start, and lets it run within the same turn of the event loop.  The only
// moment in between is the connection's 'sessionattached' event, which comes synchronously
// for every new session before Puppeteer handles it: commands sent there, without awaiting
// their answers, reach the target before Puppeteer resumes it, so the target's first script
// and first request already see the profile.  Commands sent later (from 'targetcreated',
// target.createCDPSession(), page.setUserAgent) come after popups and workers have started.
//
// The session says neither its target's type nor its browser context.  The type comes with
// the parent session's Target.attachedToTarget event, which reaches a listener put on the
// parent in its own 'sessionattached' before it reaches Puppeteer's; only targets attached at
// the browser level (tabs, shared and service workers) have no such parent, and get what a
// worker takes but the time zone.  The context stays unknown, so the profile holds for the whole browser:
// launch one browser per profile.
'use strict';
const fs = require('fs');
const puppeteer = require('puppeteer-core');

// The DevTools commands of a profile (the CLI's `--format profile` JSON), in the order
// Guise.automation.cdp_commands sends them.
function profileCommands(p) {
  const agent = {userAgent: p.user_agent, acceptLanguage: p.languages.join(','), platform: p.platform};
  // An iPhone profile has no metadata: leave the key out (null is refused).
  if (p.user_agent_metadata) agent.userAgentMetadata = p.user_agent_metadata;
  const portrait = p.screen.height >= p.screen.width;
  return [
    ['Emulation.setUserAgentOverride', agent],
    ['Emulation.setDeviceMetricsOverride', {
      width: p.viewport.width, height: p.viewport.height, deviceScaleFactor: p.device_scale_factor,
      mobile: p.mobile, screenWidth: p.screen.width, screenHeight: p.screen.height,
      screenOrientation: {type: portrait ? 'portraitPrimary' : 'landscapePrimary', angle: 0}}],
    // Chromium takes 1 to 16 touch points only; with touch off (a desktop) the page reports none.
    ['Emulation.setTouchEmulationEnabled',
     p.touch ? {enabled: true, maxTouchPoints: p.max_touch_points} : {enabled: false}],
    ['Emulation.setLocaleOverride', {locale: p.locale}],
    ['Emulation.setTimezoneOverride', {timezoneId: p.timezone}],
  ];
}

// What each kind of target takes: a frame from another site no metrics ("Command can only be
// executed on top-level targets"), a worker neither metrics nor touch.  Others take nothing.
const TAKES = {
  page: ['Emulation.setUserAgentOverride', 'Emulation.setDeviceMetricsOverride',
         'Emulation.setTouchEmulationEnabled', 'Emulation.setLocaleOverride',
         'Emulation.setTimezoneOverride'],
  iframe: ['Emulation.setUserAgentOverride', 'Emulation.setTouchEmulationEnabled',
           'Emulation.setLocaleOverride', 'Emulation.setTimezoneOverride'],
  worker: ['Emulation.setUserAgentOverride', 'Emulation.setLocaleOverride',
           'Emulation.setTimezoneOverride'],
};
TAKES.shared_worker = TAKES.service_worker = TAKES.worker;
// A target attached at the browser level may be a tab (the holder of a new window's page) as
// well as a shared or service worker: it gets a worker's share but the time zone.  Sent to a
// tab, the time zone override makes the page the tab then opens -- a popup without an
// opener -- run with none of the profile; the page's own session sets it, and a worker takes
// it from the renderer process it shares with its pages.
TAKES.browser_level = TAKES.worker.filter(method => method !== 'Emulation.setTimezoneOverride');

// Refusals that are expected: a locale or time zone the renderer process already has from
// another of its targets, a target already gone, and (from a tab, which gets a worker's share
// as a browser-level target) a command it does not have.
const EXPECTED_REFUSAL = new RegExp([
  'Another locale override is already in effect', 'Timezone override is already in effect',
  'Session closed', 'Target closed', 'Session with given id not found'].join('|'));
const TAB_REFUSAL = /wasn't found/;

// Gives every target this browser opens from now on the profile.  Call it right after launch
// (with defaultViewport: null, so that Puppeteer sends no metrics of its own) and before
// opening pages.  Returns the list that collects unexpected refusals.
async function applyProfile(browser, profile) {
  const commands = profileCommands(profile);
  const problems = [];
  // Sent at once, without awaiting: Puppeteer's resume must not overtake them.
  const send = (session, type, browserLevel) => {
    for (const [method, params] of commands) {
      if (!(TAKES[type] || []).includes(method)) continue;
      session.send(method, params).catch(e => {
        if (!EXPECTED_REFUSAL.test(e.message) && !(browserLevel && TAB_REFUSAL.test(e.message)))
          problems.push(`${type} ${method}: ${e.message}`);
      });
    }
  };
  const connection = (await browser.target().createCDPSession()).connection();
  connection.on('sessionattached', session => {
    session.on('Target.attachedToTarget', ({sessionId, targetInfo}) => {
      const child = connection.session(sessionId);
      if (child) send(child, targetInfo.type, false);
    });
    if (session.parentSession() === session) send(session, 'browser_level', true);
  });
  return problems;
}

// The profile's screen for the whole browser: a frame from another site runs in a process of
// its own, where metrics cannot be overridden, and reports this screen (headless Chromium's
// own is 800x600 at scale 1).  Width and height are in device pixels; Chromium rounds their
// quotient by the scale up, so they are rounded down here (393 x 3.0534 = 1199.99999 must
// give 1199, not 1200, to come back as 393).
function screenArg(p) {
  const scale = p.device_scale_factor;
  const pixels = `${Math.floor(p.screen.width * scale)}x${Math.floor(p.screen.height * scale)}`;
  return `--screen-info={0,0 ${pixels} devicePixelRatio=${scale}}`;
}

// Launches Chromium for one profile and applies it.
async function launch(profile, executablePath = '/usr/bin/chromium') {
  const browser = await puppeteer.launch({
    executablePath, headless: true, defaultViewport: null,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run',
           screenArg(profile)],
  });
  const problems = await applyProfile(browser, profile);
  return {browser, problems};
}

// node puppeteer.js PROFILE.json URL: opens URL with the profile, prints what the page sees,
// and keeps the browser open until standard input ends (Ctrl-D), then closes it.
async function main() {
  const [profilePath, url] = process.argv.slice(2);
  if (!profilePath || !url) throw new Error('usage: node puppeteer.js PROFILE.json URL');
  const profile = JSON.parse(fs.readFileSync(profilePath, 'utf8'));
  const {browser, problems} = await launch(profile, process.env.GUISE_BROWSER || undefined);
  try {
    const page = await browser.newPage();
    await page.goto(url);
    const seen = await page.evaluate(() => ({
      userAgent: navigator.userAgent, platform: navigator.platform,
      languages: navigator.languages, timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    })).catch(e => ({error: e.message}));   // the page may have navigated on by now
    console.log(JSON.stringify(seen));
    process.stdin.resume();
    await new Promise(resolve => process.stdin.on('end', resolve));
  } finally {
    await browser.close();
  }
  if (problems.length) throw new Error(`refused: ${problems.join('; ')}`);
}

module.exports = {applyProfile, profileCommands, screenArg, launch};

if (require.main === module) main().catch(e => { console.error(e.message || e); process.exit(1); });
