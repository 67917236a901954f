import { expect, test } from 'vitest'
import { mount } from '@vue/test-utils'
import { ChevronDown } from 'lucide-vue-next'
import { Icon, iconNodeOf, type IconDefinition } from '@/kit'

test.each([
  ['a lucide component', ChevronDown as IconDefinition, ['path']],
  ['outline data', [['circle', { cx: '12', cy: '12', r: '10' }], ['path', { d: 'M12 8v4' }]] as IconDefinition, ['circle', 'path']],
])('draws %s at its size, stroke and colour', (_, icon, tags) => {
  const w = mount(Icon, { props: { icon, size: 16, strokeWidth: 2, color: 'red' } })
  const svg = w.find('svg')
  expect([svg.attributes('width'), svg.attributes('height'), svg.attributes('viewBox')]).toEqual(['16', '16', '0 0 24 24'])
  expect([svg.attributes('stroke-width'), svg.attributes('stroke')]).toEqual(['2', 'red'])
  expect(svg.findAll('*').map((e) => e.element.tagName.toLowerCase())).toEqual(tags)
  expect(svg.element.getAttribute('style')).toContain('flex-shrink: 0')
})

test('defaults: 24 px, stroke 1.5, current colour; the outline data of a lucide icon', () => {
  const svg = mount(Icon, { props: { icon: ChevronDown } }).find('svg')
  expect([svg.attributes('width'), svg.attributes('stroke-width'), svg.attributes('stroke')]).toEqual(['24', '1.5', 'currentColor'])
  expect(iconNodeOf(ChevronDown)).toEqual([['path', { d: 'm6 9 6 6 6-6', key: 'qrunsl' }]])
})
