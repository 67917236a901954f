import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import { h, nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import {
  ZAccordion,
  ZAlert,
  ZAvatar,
  ZBadge,
  ZBreadcrumbs,
  ZCard,
  ZCarousel,
  ZCodeBlock,
  ZCollapsible,
  ZImageCompare,
  ZMeter,
  ZProgressBar,
  ZProgressCircle,
  ZScrollShadow,
  ZStepper,
  ZTabs,
  ZTimeline,
  ZTimelineNav,
} from '@/kit'

const shown = (w: { element: Element }) => (w.element as HTMLElement).style.display !== 'none'

const tabs = [
  { key: 'a', label: 'A' },
  { key: 'b', label: 'B', disabled: true },
  { key: 'c', label: 'C' },
  { key: 'd', label: 'D' },
]

describe('ZTabs', () => {
  const selected = (w: ReturnType<typeof mount>) => w.find('[role=tab][aria-selected=true]').attributes('data-key')
  test.each([
    // orientation, start, key, expected
    ['horizontal', 'a', 'ArrowRight', 'c'],
    ['horizontal', 'd', 'ArrowRight', 'a'],
    ['horizontal', 'a', 'ArrowLeft', 'd'],
    ['horizontal', 'c', 'ArrowLeft', 'a'],
    ['horizontal', 'c', 'Home', 'a'],
    ['horizontal', 'a', 'End', 'd'],
    ['horizontal', 'a', 'ArrowDown', 'a'],
    ['vertical', 'a', 'ArrowDown', 'c'],
    ['vertical', 'a', 'ArrowUp', 'd'],
    ['vertical', 'a', 'ArrowRight', 'a'],
  ])('%s: %s + %s -> %s', async (orientation, start, key, expected) => {
    const w = mount(ZTabs, { props: { items: tabs, defaultValue: start, orientation: orientation as 'horizontal' } })
    await w.find(`[data-key=${start}]`).trigger('keydown', { key })
    expect(selected(w)).toBe(expected)
    const events = w.emitted('change') ?? []
    expect(events).toEqual(expected === start ? [] : [[expected]])
    expect(w.emitted('update:modelValue')).toEqual(expected === start ? undefined : [[expected]])
  })
  test('only the selected tab is in the tab order; the first key is the default', () => {
    const w = mount(ZTabs, { props: { items: tabs } })
    expect(w.findAll('[role=tab]').map((t) => t.attributes('tabindex'))).toEqual(['0', '-1', '-1', '-1'])
    expect(selected(w)).toBe('a')
  })
  test('items that arrive after mounting select their first key', async () => {
    const w = mount(ZTabs, { props: { items: [] } })
    await w.setProps({ items: tabs })
    expect(selected(w)).toBe('a')
  })
  test('a disabled tab cannot be chosen by click', async () => {
    const w = mount(ZTabs, { props: { items: tabs } })
    await w.find('[data-key=b]').trigger('click')
    expect(selected(w)).toBe('a')
    expect(w.emitted('change')).toBeUndefined()
  })
  test('controlled tabs show the owner value until it is passed back', async () => {
    const w = mount(ZTabs, { props: { items: tabs, modelValue: 'a' } })
    await w.find('[data-key=c]').trigger('click')
    expect(w.emitted('update:modelValue')).toEqual([['c']])
    expect(selected(w)).toBe('a')
    await w.setProps({ modelValue: 'c' })
    expect(selected(w)).toBe('c')
  })
  test('panels exist only with a slot named after an item, one per item', async () => {
    expect(mount(ZTabs, { props: { items: tabs } }).findAll('[role=tabpanel]')).toHaveLength(0)
    const w = mount(ZTabs, { props: { items: tabs }, slots: { a: 'Panel A' } })
    const panels = w.findAll('[role=tabpanel]')
    expect(panels.map((p) => p.attributes('id'))).toEqual(['panel-a', 'panel-b', 'panel-c', 'panel-d'])
    expect(panels.map(shown)).toEqual([true, false, false, false])
    expect(w.find('[data-key=a]').attributes('aria-controls')).toBe('panel-a')
  })
  test('separators hide on both sides of the selected tab', () => {
    const w = mount(ZTabs, { props: { items: tabs, defaultValue: 'c', showSeparator: true } })
    expect(w.findAll('[data-slot=tabs-separator]').map((s) => s.classes('invisible'))).toEqual([false, true, true])
  })
})

describe('ZAccordion', () => {
  const items = [
    { key: 'a', title: 'A', description: 'da' },
    { key: 'b', title: 'B', description: 'db' },
    { key: 'c', title: 'C' },
  ]
  const openKeys = (w: ReturnType<typeof mount>) =>
    w.findAll('[data-slot=accordion-item]').filter((i) => i.attributes('data-open') !== undefined).map((i) => i.attributes('data-key'))
  test('one item open at a time; clicking the open one closes it', async () => {
    const w = mount(ZAccordion, { props: { items } })
    const header = (k: number) => w.findAll('[data-slot=accordion-trigger]')[k]!
    await header(0).trigger('click')
    expect(openKeys(w)).toEqual(['a'])
    await header(1).trigger('click')
    expect(openKeys(w)).toEqual(['b'])
    await header(1).trigger('click')
    expect(openKeys(w)).toEqual([])
    expect(w.emitted('change')).toEqual([['a'], ['b'], [null]])
    expect(header(0).attributes('aria-expanded')).toBe('false')
  })
  test('the open item has gaps and all corners rounded; closed neighbours get rounded ends', async () => {
    const w = mount(ZAccordion, { props: { items, defaultValue: 'b', gap: 12 } })
    const styles = w.findAll('[data-slot=accordion-item]').map((i) => i.element as HTMLElement)
    expect(styles.map((s) => [s.style.marginTop, s.style.marginBottom])).toEqual([
      ['0px', '0px'],
      ['12px', '12px'],
      ['0px', '0px'],
    ])
    expect(styles.every((s) => s.style.borderTopLeftRadius !== '0px' && s.style.borderBottomLeftRadius !== '0px')).toBe(true)
  })
  test('slots replace title and content; the default content is the description', () => {
    const w = mount(ZAccordion, {
      props: { items, defaultValue: 'a' },
      slots: { 'title-b': 'Custom B', 'content-c': 'Body C' },
    })
    expect(w.text()).toContain('Custom B')
    expect(w.text()).toContain('Body C')
    expect(w.text()).toContain('da')
  })
})

describe('ZCollapsible', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())
  test('toggle opens and closes the region; disabled ignores toggle', async () => {
    const w = mount(ZCollapsible, {
      props: { disabled: false },
      slots: {
        trigger: `<template #trigger="{ isOpen, toggle }"><button class="t" @click="toggle">{{ isOpen }}</button></template>`,
        default: 'Body',
      },
    })
    const region = () => w.find('[data-slot=collapsible-content]').element as HTMLElement
    expect(region().style.maxHeight).toBe('0px')
    await w.find('.t').trigger('click')
    expect(w.find('.t').text()).toBe('true')
    expect(w.emitted('update:modelValue')).toEqual([[true]])
    vi.advanceTimersByTime(310)
    await nextTick()
    expect(region().style.maxHeight).toBe('')
    await w.find('.t').trigger('click')
    expect(w.find('.t').text()).toBe('false')
    vi.advanceTimersByTime(50)
    await nextTick()
    expect(region().style.maxHeight).toBe('0px')
    await w.setProps({ disabled: true })
    await w.find('.t').trigger('click')
    expect(w.find('.t').text()).toBe('false')
  })
})

describe('ZCarousel', () => {
  const slides = () => [1, 2, 3, 4, 5].map((n) => h('div', { class: 'slide' }, String(n)))
  const index = (w: ReturnType<typeof mount>) => Number(w.attributes('data-index'))
  test.each([
    // loop, per view, key presses, expected index
    [false, 2, ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight'], 3],
    [true, 2, ['ArrowRight', 'ArrowRight', 'ArrowRight', 'ArrowRight'], 0],
    [false, 1, ['ArrowLeft'], 0],
    [true, 1, ['ArrowLeft'], 4],
  ])('loop %s, %s per view: %j -> %s', async (loop, slidesPerView, keys, expected) => {
    const w = mount(ZCarousel, { props: { loop, slidesPerView }, slots: { default: slides } })
    for (const key of keys) await w.trigger('keydown', { key })
    expect(index(w)).toBe(expected)
  })
  test('arrows appear only when the move is possible; dots and names', async () => {
    const w = mount(ZCarousel, { props: { slidesPerView: 2 }, slots: { default: slides } })
    const labels = () => w.findAll('button').map((b) => b.attributes('aria-label'))
    expect(labels()).toContain('Next slide')
    expect(labels()).not.toContain('Previous slide')
    expect(w.findAll('[aria-label^="Go to slide"]')).toHaveLength(5)
    expect(w.findAll('[data-slot=carousel-slide]').map((s) => s.attributes('aria-label'))[1]).toBe('Slide 2 of 5')
    await w.find('[aria-label="Go to slide 5"]').trigger('click')
    expect(index(w)).toBe(3)
    expect(labels()).not.toContain('Next slide')
    expect(w.emitted('change')).toEqual([[3]])
    expect(w.attributes('aria-roledescription')).toBe('carousel')
  })
  test('fragments are unwrapped into slides; one slide has no dots', () => {
    const w = mount(ZCarousel, { slots: { default: () => [h('div', 'one')] } })
    expect(w.findAll('[data-slot=carousel-slide]')).toHaveLength(1)
    expect(w.find('[data-slot=carousel-dots]').exists()).toBe(false)
  })
  test('a drag of more than 50px moves one slide', async () => {
    const w = mount(ZCarousel, { slots: { default: slides } })
    await w.trigger('pointerdown', { pointerId: 1, clientX: 300 })
    await w.trigger('pointerup', { pointerId: 1, clientX: 240 })
    expect(index(w)).toBe(1)
    await w.trigger('pointerdown', { pointerId: 1, clientX: 300 })
    await w.trigger('pointerup', { pointerId: 1, clientX: 340 })
    expect(index(w)).toBe(1)
    await w.trigger('pointerdown', { pointerId: 1, clientX: 300 })
    await w.trigger('pointerup', { pointerId: 1, clientX: 360 })
    expect(index(w)).toBe(0)
  })
  describe('autoplay', () => {
    beforeEach(() => vi.useFakeTimers())
    afterEach(() => vi.useRealTimers())
    test('advances each interval, pauses on hover, restarts on a new interval, stops when off', async () => {
      const w = mount(ZCarousel, { props: { autoplay: true, autoplayInterval: 1000, loop: true }, slots: { default: slides } })
      vi.advanceTimersByTime(2000)
      await nextTick()
      expect(index(w)).toBe(2)
      await w.trigger('pointerenter')
      vi.advanceTimersByTime(3000)
      await nextTick()
      expect(index(w)).toBe(2)
      await w.trigger('pointerleave')
      await w.setProps({ autoplayInterval: 500 })
      vi.advanceTimersByTime(500)
      await nextTick()
      expect(index(w)).toBe(3)
      await w.setProps({ autoplay: false })
      vi.advanceTimersByTime(5000)
      await nextTick()
      expect(index(w)).toBe(3)
      w.unmount()
      expect(vi.getTimerCount()).toBe(0)
    })
  })
})

describe('ZImageCompare', () => {
  test.each([
    // start, key, shift, expected
    [50, 'ArrowLeft', false, 49],
    [50, 'ArrowUp', true, 40],
    [50, 'ArrowRight', false, 51],
    [50, 'ArrowDown', true, 60],
    [95, 'ArrowRight', true, 100],
    [3, 'ArrowLeft', true, 0],
    [50, 'Home', false, 0],
    [50, 'End', false, 100],
  ])('%s + %s (shift %s) -> %s', async (start, key, shiftKey, expected) => {
    const w = mount(ZImageCompare, { props: { beforeSrc: 'a.png', afterSrc: 'b.png', defaultValue: start } })
    await w.trigger('keydown', { key, shiftKey })
    expect(Number(w.attributes('aria-valuenow'))).toBe(expected)
    expect(w.emitted('update:modelValue')?.at(-1)).toEqual([expected])
  })
  test('labels hide near the edges; the name uses both labels', async () => {
    const w = mount(ZImageCompare, {
      props: { beforeSrc: 'a.png', afterSrc: 'b.png', beforeLabel: 'Old', afterLabel: 'New', defaultValue: 5 },
    })
    expect(w.attributes('aria-label')).toBe('Compare Old and New')
    expect(shown(w.find('[data-slot=image-compare-before-label]'))).toBe(false)
    expect(shown(w.find('[data-slot=image-compare-after-label]'))).toBe(true)
    await w.trigger('keydown', { key: 'End' })
    expect(shown(w.find('[data-slot=image-compare-before-label]'))).toBe(true)
    expect(shown(w.find('[data-slot=image-compare-after-label]'))).toBe(false)
    expect(mount(ZImageCompare, { props: { beforeSrc: 'a', afterSrc: 'b' } }).attributes('aria-label')).toBe(
      'Image comparison',
    )
  })
  test('pointer press and move set the value from the position; disabled ignores keys', async () => {
    const w = mount(ZImageCompare, { props: { beforeSrc: 'a', afterSrc: 'b' }, attachTo: document.body })
    vi.spyOn(w.element, 'getBoundingClientRect').mockReturnValue({ left: 100, top: 0, width: 200, height: 100 } as DOMRect)
    await w.trigger('pointerdown', { pointerId: 3, clientX: 150 })
    expect(w.attributes('aria-valuenow')).toBe('25')
    await w.trigger('pointermove', { pointerId: 3, clientX: 400 })
    expect(w.attributes('aria-valuenow')).toBe('100')
    await w.trigger('pointerup', { pointerId: 3 })
    await w.trigger('pointermove', { pointerId: 3, clientX: 100 })
    expect(w.attributes('aria-valuenow')).toBe('100')
    await w.setProps({ disabled: true })
    await w.trigger('keydown', { key: 'Home' })
    expect(w.attributes('aria-valuenow')).toBe('100')
    expect(w.attributes('tabindex')).toBe('-1')
    w.unmount()
  })
})

describe('ZTimelineNav', () => {
  const sections = [
    { title: 'One', items: [{ key: 'x', label: 'X' }, { key: 'soon', label: 'Soon', badge: 'soon' }] },
    { title: 'Two', items: [{ key: 'y', label: 'Y' }] },
  ]
  test('click, Enter and Space select; a badged item is not selectable', async () => {
    const w = mount(ZTimelineNav, { props: { sections } })
    const item = (k: string) => w.find(`[data-key=${k}]`)
    expect(item('x').attributes('aria-current')).toBe('true')
    await item('y').trigger('keydown', { key: 'Enter' })
    await item('x').trigger('keydown', { key: ' ' })
    await item('y').trigger('click')
    await item('soon').trigger('click')
    await item('soon').trigger('keydown', { key: 'Enter' })
    expect(w.emitted('select')).toEqual([['y'], ['x'], ['y']])
    expect(w.emitted('update:modelValue')).toEqual([['y'], ['x'], ['y']])
    expect(item('soon').attributes('tabindex')).toBe('-1')
    expect(item('soon').text()).toContain('soon')
    // Its first measure is 100 ms away: left mounted, it lands after the file's DOM is gone.
    w.unmount()
  })
})

describe('ZStepper', () => {
  test('clickable steps become current; disabled and non-clickable ones do not', async () => {
    const steps = [{ key: 'a', title: 'A' }, { key: 'b', title: 'B' }, { key: 'c', title: 'C', disabled: true }]
    const w = mount(ZStepper, { props: { steps, clickable: true } })
    const ind = () => w.findAll('[data-slot=step-indicator]')
    await ind()[1]!.trigger('click')
    await ind()[2]!.trigger('click')
    expect(w.findAll('li').map((l) => l.attributes('data-state'))).toEqual(['completed', 'active', 'upcoming'])
    expect(w.emitted('change')).toEqual([[1]])
    const still = mount(ZStepper, { props: { steps } })
    await still.findAll('[data-slot=step-indicator]')[1]!.trigger('click')
    expect(still.emitted('change')).toBeUndefined()
  })
})

describe('ZBreadcrumbs', () => {
  test('the last item is current; clickable texts call onClick and emit navigate; disabled are inert', async () => {
    const onClick = vi.fn()
    const items = [{ label: 'Home', href: '/x' }, { label: 'Bots', onClick }, { label: 'Off', disabled: true }, { label: 'Editor' }]
    const w = mount(ZBreadcrumbs, { props: { items } })
    expect(w.find('nav').attributes('aria-label')).toBe('Breadcrumb')
    expect(w.find('[aria-current=page]').text()).toBe('Editor')
    expect(w.find('a').attributes('href')).toBe('/x')
    const buttons = w.findAll('button')
    await buttons[0]!.trigger('click')
    await buttons[1]!.trigger('click')
    expect(onClick).toHaveBeenCalledTimes(1)
    expect(w.emitted('navigate')).toEqual([[items[1], 1]])
    expect(w.findAll('[data-slot=breadcrumb-separator]')).toHaveLength(3)
  })
})

describe('status displays', () => {
  test.each([
    [{ content: 120, max: 99 }, '99+', false],
    [{ content: 0 }, '0', true],
    [{ content: '0', showZero: true }, '0', false],
    [{ content: 5, invisible: true }, '5', true],
    [{ content: 5, dot: true }, '', false],
  ])('badge %j shows %j (hidden %s)', (props, text, hidden) => {
    const b = mount(ZBadge, { props }).find('[data-slot=badge]')
    expect(b.text()).toBe(text)
    expect(b.classes('opacity-0')).toBe(hidden)
  })
  test('an avatar whose image fails shows the initials of the first two words', async () => {
    const w = mount(ZAvatar, { props: { src: 'broken.png', name: 'ana maria ruiz' } })
    await w.find('img').trigger('error')
    expect(w.find('img').exists()).toBe(false)
    expect(w.text()).toBe('AM')
    expect(w.attributes('aria-label')).toBe('ana maria ruiz')
  })
  test('meter: role, value text and automatic colour', () => {
    const w = mount(ZMeter, { props: { value: 80, autoColor: true, showValueLabel: true, label: 'Margin' } })
    expect(w.attributes('role')).toBe('meter')
    expect(w.attributes('data-color')).toBe('success')
    expect(w.find('[data-slot=meter-value]').text()).toBe('80%')
    expect((w.find('[data-slot=meter-fill]').element as HTMLElement).style.width).toBe('80%')
  })
  test.each([
    [{ value: 40 }, '40% complete', '60'],
    [{ value: 40, label: 'Sync' }, 'Sync', '60'],
    [{ value: null }, 'Loading', '75'],
    [{ value: 250, minValue: 200, maxValue: 300 }, '50% complete', '50'],
  ])('progress circle %j is named %s with dash offset %s', (props, name, offset) => {
    const w = mount(ZProgressCircle, { props })
    expect(w.attributes('aria-label')).toBe(name)
    expect(w.find('[data-slot=progress-value]').attributes('stroke-dashoffset')).toBe(offset)
  })
  test('an indeterminate progress bar keeps moving until it gets a value', async () => {
    let now = 0
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => frames.splice(0))
    const w = mount(ZProgressBar, { props: { value: null } })
    const left = () => parseFloat((w.find('[data-slot=progress-fill]').element as HTMLElement).style.left)
    const tick = async (ms: number) => {
      now += ms
      frames.splice(0).forEach((f) => f(now))
      await nextTick()
    }
    await tick(0)
    expect(left()).toBe(-40)
    await tick(750)
    expect(left()).toBeCloseTo(30)
    await tick(750)
    expect(left()).toBeCloseTo(100)
    await tick(100)
    expect(left()).toBe(-40)
    await w.setProps({ value: 30 })
    expect(frames).toHaveLength(0)
    expect((w.find('[data-slot=progress-fill]').element as HTMLElement).style.width).toBe('30%')
    vi.unstubAllGlobals()
  })
  test('alert close button emits close', async () => {
    const w = mount(ZAlert, { props: { closable: true, title: 'T' } })
    await w.find('[aria-label="Dismiss alert"]').trigger('click')
    expect(w.emitted('close')).toHaveLength(1)
    expect(mount(ZAlert).find('button').exists()).toBe(false)
  })
  test('the caller class wins over the component classes', () => {
    const w = mount(ZCard, { props: { class: 'p-8 rounded-none' } })
    expect(w.classes()).toContain('p-8')
    expect(w.classes()).not.toContain('p-4')
    expect(w.classes()).not.toContain('rounded-3xl')
  })
})

describe('ZScrollShadow', () => {
  test('fades only where more content lies', async () => {
    const w = mount(ZScrollShadow, { props: { size: 20 }, attachTo: document.body })
    const el = w.element as HTMLElement
    Object.defineProperties(el, {
      scrollHeight: { value: 500, configurable: true },
      clientHeight: { value: 100, configurable: true },
      scrollTop: { value: 0, writable: true, configurable: true },
    })
    const vm = w.vm as unknown as { update: () => void }
    vm.update()
    await nextTick()
    expect(el.style.maskImage).toBe('linear-gradient(to bottom, #000 calc(100% - 20px), transparent)')
    el.scrollTop = 200
    el.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(el.style.maskImage).toContain('transparent, #000 20px, #000 calc(100% - 20px), transparent')
    w.unmount()
  })
})

describe('ZTimeline', () => {
  test('alternate order and large markers for icons or marker slots', () => {
    const items = [{ key: 'a', content: 'A', opposite: 'oa' }, { key: 'b', content: 'B', opposite: 'ob' }]
    const w = mount(ZTimeline, { props: { items, align: 'alternate' }, slots: { 'marker-b': '★' } })
    const parts = w.findAll('[data-slot=timeline-item]').map((li) =>
      li.findAll(':scope > div').map((d) => d.attributes('data-slot')!.replace('timeline-', '')),
    )
    expect(parts).toEqual([
      ['opposite', 'marker-column', 'content'],
      ['content', 'marker-column', 'opposite'],
    ])
    expect(w.findAll('[data-slot=timeline-marker]').map((m) => m.classes('size-8'))).toEqual([false, true])
  })
})

describe('ZCodeBlock', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())
  test('copy writes the whole code and confirms for 2 s', async () => {
    const writeText = vi.fn(() => Promise.resolve())
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    const code = 'a\nb'
    const w = mount(ZCodeBlock, { props: { code, filename: 'x.ts' } })
    expect(w.findAll('[data-slot=code-line-number]').map((n) => n.text())).toEqual(['1', '2'])
    await w.find('[data-slot=code-copy]').trigger('click')
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith(code)
    expect(w.find('[data-slot=code-copy]').attributes('aria-label')).toBe('Copied')
    vi.advanceTimersByTime(2000)
    await nextTick()
    expect(w.find('[data-slot=code-copy]').attributes('aria-label')).toBe('Copy code')
    vi.unstubAllGlobals()
  })
  test('no header without file name or header slot; collapsible toggles its label', async () => {
    const w = mount(ZCodeBlock, { props: { code: 'x', collapsible: true } })
    expect(w.find('[data-slot=code-copy]').exists()).toBe(false)
    const toggle = w.find('[data-slot=code-toggle]')
    expect(toggle.text()).toBe('Expand code')
    expect((w.find('[data-slot=code-area]').element as HTMLElement).style.maxHeight).toBe('88px')
    await toggle.trigger('click')
    expect(toggle.text()).toBe('Collapse code')
    expect((w.find('[data-slot=code-area]').element as HTMLElement).style.maxHeight).toBe('500px')
  })
  test('code with markup is shown as text', () => {
    const w = mount(ZCodeBlock, { props: { code: '<img src=x onerror="alert(1)">' } })
    expect(w.find('img').exists()).toBe(false)
    expect(w.find('[data-slot=code-line]').text()).toBe('<img src=x onerror="alert(1)">')
  })
})
