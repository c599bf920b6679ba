'use strict';
// The usage dashboard: reads /api/summary and draws it. Everything comes from
// this receiver; nothing is written into the page as markup, only as text.

(function () {
  const root = document.documentElement;
  let violations = 0;
  document.addEventListener('securitypolicyviolation', function () {
    violations += 1;
    root.dataset.violations = String(violations);
  });

  // What each counted section is (its title, kind and colour) comes with
  // the summary, from the receiver's catalogue: nothing here knows them.
  let SECTIONS = {};
  let ORDER = [];
  const KIND = { procedure: 'Procedimiento', lesson: 'Vídeo' };

  const $ = (id) => document.getElementById(id);
  const number = new Intl.NumberFormat('es-ES');
  const charts = {};

  function formatters(zone) {
    const opts = (o) => Object.assign({ timeZone: zone }, o);
    return {
      day: new Intl.DateTimeFormat('es-ES', opts({ day: 'numeric', month: 'short', year: '2-digit' })),
      full: new Intl.DateTimeFormat('es-ES', opts({ day: 'numeric', month: 'long', year: 'numeric' })),
      moment: new Intl.DateTimeFormat('es-ES', opts({ day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' })),
    };
  }

  function periodLabel(p, f) {
    if (p.start === null)
      return 'antes del ' + f.day.format(new Date(p.end));
    return f.day.format(new Date(p.start));
  }

  function periodRange(p, f) {
    const last = new Date(Date.parse(p.end) - 1);
    if (p.start === null)
      return 'Antes del ' + f.full.format(new Date(p.end));
    return 'Del ' + f.full.format(new Date(p.start)) + ' al ' + f.full.format(last);
  }

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className)
      td.className = className;
    row.appendChild(td);
    return td;
  }

  function showMessage(text) {
    const m = $('message');
    m.textContent = text;
    m.hidden = !text;
  }

  function drawBars(id, names, summary, f) {
    const index = summary.sections;
    const datasets = names.map((name) => ({
      label: SECTIONS[name].title,
      section: name,
      data: summary.periods.map((p) => p.uses[index.indexOf(name)]),
      backgroundColor: SECTIONS[name].color,
      borderWidth: 0,
    }));
    return draw(id, {
      type: 'bar',
      data: { labels: summary.periods.map((p) => periodLabel(p, f)), datasets: datasets },
      options: {
        scales: {
          x: { stacked: true, title: { display: true, text: 'Periodo (inicio)' } },
          y: { stacked: true, beginAtZero: true, title: { display: true, text: 'Usos' }, ticks: { precision: 0 } },
        },
      },
    }, summary, f);
  }

  function draw(id, config, summary, f) {
    if (charts[id])
      charts[id].destroy();
    config.options.animation = false;
    config.options.responsive = true;
    config.options.maintainAspectRatio = false;
    config.options.plugins = {
      legend: { position: 'bottom', labels: { boxWidth: 14, font: { size: 13 } } },
      tooltip: { callbacks: { title: (items) => items.length ? periodRange(summary.periods[items[0].dataIndex], f) : '' } },
    };
    charts[id] = new window.Chart($(id), config);
    return charts[id];
  }

  function takeCatalogue(catalogue) {
    SECTIONS = {};
    ORDER = [];
    catalogue.forEach((s) => {
      SECTIONS[s.code] = { title: s.title, kind: s.kind, color: s.colour };
      ORDER.push(s.code);
    });
  }

  function showCounting(counting) {
    const c = $('counting');
    root.dataset.counting = counting.building ? 'building' : 'kept';
    if (!counting.building) {
      c.hidden = true;
      c.textContent = '';
      return;
    }
    c.textContent = 'Todavía se están contando los informes guardados (faltan unos ' + number.format(counting.uncounted) +
      '): las cifras aún no los incluyen y se completarán solas. Vuelva a cargar la página dentro de un rato.';
    c.hidden = false;
  }

  function render(summary) {
    takeCatalogue(summary.catalogue);
    showCounting(summary.counting);
    const f = formatters(summary.timeZone);
    const sections = summary.sections;
    const totals = summary.totals;
    const sumOf = (kind) => sections.reduce((n, name, i) => n + (SECTIONS[name] && SECTIONS[name].kind === kind ? totals.uses[i] : 0), 0);

    $('total-reports').textContent = number.format(totals.reports);
    $('total-installations').textContent = number.format(totals.installations);
    $('total-procedures').textContent = number.format(sumOf('procedure'));
    $('total-videos').textContent = number.format(sumOf('lesson'));
    $('latest').textContent = summary.latestReport
      ? 'Último informe: ' + f.moment.format(new Date(summary.latestReport)) + ' (hora de ' + summary.timeZone + ')'
      : 'Todavía no hay informes en estas fechas.';

    const all = totals.uses.reduce((a, b) => a + b, 0);
    const ranked = sections.map((name, i) => ({ name: name, uses: totals.uses[i] }))
      .sort((a, b) => b.uses - a.uses || sections.indexOf(a.name) - sections.indexOf(b.name));
    const top = ranked.length ? Math.max(ranked[0].uses, 1) : 1;
    const ranking = $('ranking').tBodies[0];
    ranking.replaceChildren();
    ranked.forEach((r, i) => {
      const row = ranking.insertRow();
      row.dataset.section = r.name;
      cell(row, String(i + 1));
      const name = cell(row, SECTIONS[r.name].title);
      const kind = document.createElement('span');
      kind.className = 'kind';
      kind.textContent = KIND[SECTIONS[r.name].kind] + ' · ' + r.name;
      name.appendChild(kind);
      cell(row, number.format(r.uses), 'num uses');
      const share = cell(row, '', 'share');
      const bar = document.createElement('div');
      bar.className = 'bar' + (SECTIONS[r.name].kind === 'lesson' ? ' video' : '');
      const fill = document.createElement('span');
      fill.style.width = (80 * r.uses / top).toFixed(1) + '%';
      const pct = document.createElement('small');
      pct.textContent = all ? (100 * r.uses / all).toFixed(0) + ' %' : '0 %';
      bar.append(fill, pct);
      share.appendChild(bar);
    });

    const recent = $('recent').tBodies[0];
    recent.replaceChildren();
    summary.latestReports.forEach((r) => {
      const row = recent.insertRow();
      cell(row, f.moment.format(new Date(r.received)));
      cell(row, r.installation);
      cell(row, number.format(r.uses), 'num');
    });

    if (typeof window.Chart !== 'function') {
      showMessage('Los gráficos no están disponibles: falta la biblioteca de gráficos en el receptor. Las tablas sí están al día.');
      return;
    }
    drawBars('chart-procedures', ORDER.filter((n) => SECTIONS[n].kind === 'procedure'), summary, f);
    drawBars('chart-videos', ORDER.filter((n) => SECTIONS[n].kind === 'lesson'), summary, f);
    draw('chart-activity', {
      type: 'line',
      data: {
        labels: summary.periods.map((p) => periodLabel(p, f)),
        datasets: [
          { label: 'Instalaciones', data: summary.periods.map((p) => p.installations), borderColor: '#1b3a5c', backgroundColor: '#1b3a5c', tension: 0.2 },
          { label: 'Informes', data: summary.periods.map((p) => p.reports), borderColor: '#d95f02', backgroundColor: '#d95f02', borderDash: [6, 4], tension: 0.2 },
        ],
      },
      options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
    }, summary, f);
  }

  function query() {
    const params = new URLSearchParams();
    if ($('from').value)
      params.set('from', $('from').value);
    if ($('to').value)
      params.set('to', $('to').value);
    const text = params.toString();
    return text ? '?' + text : '';
  }

  // The page's own requests go to its origin, which never carries a login
  // typed into the address bar (https://user:…@host/): a URL with one
  // cannot be fetched at all.
  function own(path) {
    return new URL(path, location.origin).href;
  }

  async function load() {
    root.dataset.state = 'loading';
    showMessage('');
    const q = query();
    history.replaceState(null, '', '/dashboard' + q);
    if ($('from').value && $('to').value && $('from').value > $('to').value) {
      showMessage('Revise las fechas: «Desde» es posterior a «Hasta».');
      root.dataset.state = 'error';
      return;
    }
    try {
      const answer = await fetch(own('/api/summary' + q), { credentials: 'same-origin', cache: 'no-store' });
      if (!answer.ok) {
        showMessage(answer.status === 400 ? 'Revise las fechas: cada una un día del calendario (AAAA-MM-DD), «Desde» no posterior a «Hasta».' : 'No se pudo leer el resumen (código ' + answer.status + ').');
        root.dataset.state = 'error';
        return;
      }
      render(await answer.json());
      root.dataset.state = 'ready';
    } catch (e) {
      showMessage('No se pudo leer el resumen: el receptor no responde.');
      root.dataset.state = 'error';
    }
  }

  const start = new URLSearchParams(location.search);
  $('from').value = start.get('from') || '';
  $('to').value = start.get('to') || '';
  $('range').addEventListener('submit', (event) => {
    event.preventDefault();
    load();
  });
  $('all').addEventListener('click', () => {
    $('from').value = '';
    $('to').value = '';
    load();
  });
  load();
})();
