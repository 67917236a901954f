import type { IconDefinition } from '../icon/Icon'
import type { KitColor } from '../shared/types'

export interface TabItem {
  key: string
  label: string
  disabled?: boolean
}

export interface AccordionItem {
  key: string
  title: string
  description?: string
}

export interface StepperStep {
  key: string
  title: string
  description?: string
  disabled?: boolean
}

export interface BreadcrumbItem {
  label: string
  href?: string
  disabled?: boolean
  onClick?: () => void
}

export interface TimelineItem {
  key: string
  content?: string
  opposite?: string
  color?: KitColor
  /** When set the marker is large and shows the icon. */
  icon?: IconDefinition
}

export interface TimelineNavItem {
  key: string
  label: string
  badge?: string
}

export interface TimelineNavSection {
  title: string
  items: TimelineNavItem[]
}
